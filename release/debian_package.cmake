# The Debian package of the Linux player, made by CPack's DEB generator from the install rules
# (player/: both players, the tone-name files in /usr/share/sonapad, a manual page each) and the
# documents below; its library dependencies come from dpkg-shlibdeps.
#
#   sonapad_VERSION_amd64.deb      apt install ./sonapad_VERSION_amd64.deb
include(GNUInstallDirs)
set(deb_doc ${CMAKE_CURRENT_BINARY_DIR}/deb-doc)
file(MAKE_DIRECTORY ${deb_doc})

# The maintainer named in the package and its changelog: the top commit's author unless given.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%an\ <%ae>
                OUTPUT_VARIABLE top_author OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT top_author)
  set(top_author "SONAPAD maintainers <sonapad@users.noreply.github.com>")
endif()
set(SONAPAD_MAINTAINER "${top_author}" CACHE STRING "The Debian package's maintainer, Name <address>")

# A package of its own (not from a Debian source package) is native: its changelog is
# changelog.gz, in Debian's form, compressed without a time stamp (gzip -n) as Debian's tools do.
if(source_date)
  execute_process(COMMAND date -u -R -d @${source_date} OUTPUT_VARIABLE changelog_date
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
file(WRITE ${deb_doc}/changelog
"sonapad (${PROJECT_VERSION}) unstable; urgency=medium

  * SONAPAD ${PROJECT_VERSION}: the Linux players sonapad-mpu and sonapad-serial, with the
    tone-name files of General MIDI, the Roland SC-55 and MT-32.

 -- ${SONAPAD_MAINTAINER}  ${changelog_date}
")
add_custom_command(OUTPUT ${deb_doc}/changelog.gz
  COMMAND gzip -9nc ${deb_doc}/changelog > ${deb_doc}/changelog.gz
  DEPENDS ${deb_doc}/changelog)
add_custom_target(deb_changelog DEPENDS ${deb_doc}/changelog.gz)
install(FILES ${deb_doc}/changelog.gz ${CMAKE_CURRENT_SOURCE_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonapad)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SONAPAD_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SONAPAD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC-9801 MIDI keyboard program played on the computer's keys")
# The long description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION "SONAPAD turns the keyboard of an NEC PC-9801 into a MIDI keyboard: the four
rows of letter and number keys are two overlapping playing areas of piano
shape, the arrow keys set velocity and octave, and the screen shows the
program, its tone name and the keys held. These players run the same program
on a virtual PC-98 whose keyboard is the computer's own keys, whose screen is
the terminal and whose MIDI goes to FluidSynth, a MIDI port (ALSA, JACK), a
Standard MIDI File or a WAV file: sonapad-mpu as with an MPU-401 interface,
sonapad-serial as with a serial MIDI adapter.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sonapad_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The built-in synthesizer's default sound font, /usr/share/sounds/sf2/default-GM.sf2
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm | sf2-soundfont-gm")
# xterm's own fixed font holds the key picture's squares
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xfonts-base")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/cpack)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackSourceConfig.cmake)
include(CPack)

set(deb ${RELEASE_DIR}/sonapad_${PROJECT_VERSION}_amd64.deb)
add_custom_target(release_deb
  COMMAND ${CMAKE_COMMAND} -E rm -f ${deb}
  COMMAND cpack --config ${CMAKE_CURRENT_BINARY_DIR}/CPackConfig.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${CPACK_PACKAGE_DIRECTORY}/sonapad_${PROJECT_VERSION}_amd64.deb ${deb}
  BYPRODUCTS ${deb}
  COMMENT "Making the Debian package")
add_dependencies(release_deb deb_changelog)
foreach(port ${SONAPAD_PORTS})
  if(TARGET sonapad-${port})
    add_dependencies(release_deb sonapad-${port})
  endif()
endforeach()
