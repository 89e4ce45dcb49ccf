# The program's sources, its MIDI ports and its compile flags, once for every build that compiles
# them: the host libraries, the DOS programs, the 16-bit compile check and the fuzzers. Paths are
# from the top of the tree (SONAPAD_ROOT).
get_filename_component(SONAPAD_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The program's own code.
set(SONAPAD_PROGRAM_SOURCES
  lifecycle/entry.cpp
  lifecycle/parse_decimal.cpp
  lifecycle/performance_state.cpp
  lifecycle/tone_names.cpp
  keyboard/key_actions.cpp
  keyboard/key_map.cpp
  keyboard/scan_loop.cpp
  midi/messages.cpp
  screen/console.cpp
  screen/layout.cpp)
# The parts of the platform services that every DOS home builds the same way, on the DOS calls.
set(SONAPAD_PLATFORM_SHARED_SOURCES
  platform/command_tail.cpp
  platform/console_input.cpp
  platform/program_end.cpp
  platform/standard_output.cpp
  platform/text_file.cpp)

# The MIDI ports, one source each; a deliverable links exactly one. A third port is one line
# here: every deliverable, runner and test of a port is made for each one in SONAPAD_PORTS.
set(SONAPAD_PORTS)
macro(sonapad_port name source)
  list(APPEND SONAPAD_PORTS ${name})
  set(SONAPAD_PORT_SOURCE_${name} ${source})
endmacro()
sonapad_port(mpu midi/mpu401/mpu_uart_port.cpp)
sonapad_port(serial midi/serial/serial_midi_port.cpp)

# The tone-name files that come with SONAPAD (player/ holds them): beside the players and each
# DOS program, in the Debian package's shared folder and in the PC-98 files.
set(SONAPAD_TONE_FILES GM.TXT SC55.TXT MT32.TXT GMJP.TXT)

# Freestanding, so that the same files compile for 16-bit DOS: no exceptions, no RTTI, no
# standard library beyond the freestanding headers; every narrowing said out loud.
set(SONAPAD_FREESTANDING_FLAGS -ffreestanding -fno-exceptions -fno-rtti -Wall -Wextra -Werror
  -Wconversion)

# The same for MS-DOS: real-mode code (-m16: 32-bit instructions with size prefixes, so a 386 or
# later) with no headers but the compiler's own freestanding ones, small, and nothing that needs
# a run-time the program does not have.
function(sonapad_dos_flags out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                  OUTPUT_VARIABLE compiler_headers OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} -std=c++17 -m16 -march=i386 -Os -nostdinc -isystem ${compiler_headers}
    ${SONAPAD_FREESTANDING_FLAGS} -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-threadsafe-statics -fno-stack-protector -fno-delete-null-pointer-checks
    -fcf-protection=none -fomit-frame-pointer -mpreferred-stack-boundary=2 -ffunction-sections
    -fdata-sections PARENT_SCOPE)
endfunction()

# sonapad_program<variant>, platform_shared<variant> and sonapad_port_<port><variant> for every
# port, built with the freestanding flags and the extra ones given.
function(sonapad_add_program variant)
  set(program_sources ${SONAPAD_PROGRAM_SOURCES})
  set(platform_sources ${SONAPAD_PLATFORM_SHARED_SOURCES})
  list(TRANSFORM program_sources PREPEND ${SONAPAD_ROOT}/)
  list(TRANSFORM platform_sources PREPEND ${SONAPAD_ROOT}/)
  add_library(sonapad_program${variant} STATIC ${program_sources})
  add_library(platform_shared${variant} STATIC ${platform_sources})
  set(libraries sonapad_program${variant} platform_shared${variant})
  foreach(port ${SONAPAD_PORTS})
    add_library(sonapad_port_${port}${variant} STATIC ${SONAPAD_ROOT}/${SONAPAD_PORT_SOURCE_${port}})
    list(APPEND libraries sonapad_port_${port}${variant})
  endforeach()
  foreach(lib ${libraries})
    target_include_directories(${lib} PUBLIC ${SONAPAD_ROOT})
    target_compile_options(${lib} PRIVATE ${SONAPAD_FREESTANDING_FLAGS} ${ARGN})
  endforeach()
  set(SONAPAD_PROGRAM_LIBRARIES${variant} ${libraries} PARENT_SCOPE)
endfunction()

# Links target with the program of the variant ("", "_checked", "_plain"), the one MIDI port and
# the platform libraries that follow. The program and its platform call each other, so the
# linker sees them as one group.
function(sonapad_link_program target port variant)
  target_link_libraries(${target} PRIVATE -Wl,--start-group sonapad_program${variant}
    sonapad_port_${port}${variant} platform_shared${variant} ${ARGN} -Wl,--end-group)
endfunction()
