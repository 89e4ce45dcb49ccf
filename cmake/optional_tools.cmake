# The tools some checks need and an ordinary build may lack: each looked up once, here.

# Unicorn (Debian: libunicorn-dev), the x86 CPU of the bench.
find_path(UNICORN_INCLUDE_DIR unicorn/unicorn.h)
find_library(UNICORN_LIBRARY unicorn)
if(UNICORN_INCLUDE_DIR AND UNICORN_LIBRARY)
  set(SONAPAD_HAVE_UNICORN TRUE)
else()
  set(SONAPAD_HAVE_UNICORN FALSE)
endif()

# A check that cannot run here because something it needs is missing: the test NAME.unavailable
# says what, and is reported as skipped; in CI (CI set in the environment), where everything
# must be there, it fails. The message reaches sh as an argument, never as part of its script, so
# that any text (an apostrophe, a quote, a dollar) is printed as it is.
function(sonapad_unavailable name what)
  if(DEFINED ENV{CI})
    message(WARNING "${what} cannot run: ${ARGN}")
    add_test(NAME ${name}.unavailable
             COMMAND sh -c "printf '%s\\n' \"$1\"; exit 1" sh "${what} cannot run: ${ARGN}")
  else()
    message(STATUS "${what} skipped: ${ARGN}")
    add_test(NAME ${name}.unavailable
             COMMAND sh -c "printf '%s\\n' \"$1\"; exit 77" sh "${what} skipped: ${ARGN}")
    set_tests_properties(${name}.unavailable PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# The makers and readers of the release files (release/): jlha-utils' jlha and lhasa, mtools,
# unzip, dpkg-dev's dpkg-shlibdeps and lintian. SONAPAD_RELEASE_TOOLS_MISSING names those missing.
set(SONAPAD_RELEASE_TOOLS_MISSING "")
foreach(tool jlha lhasa mformat mcopy minfo mdir unzip dpkg-deb dpkg-shlibdeps lintian)
  string(MAKE_C_IDENTIFIER "RELEASE_TOOL_${tool}" variable)
  find_program(${variable} ${tool})
  if(NOT ${variable})
    list(APPEND SONAPAD_RELEASE_TOOLS_MISSING ${tool})
  endif()
endforeach()
