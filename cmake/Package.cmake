# The installed layout and the Debian package made from it.
#
#   /opt/touchhub/                    the program folder (read-only): touchhub,
#                                     aligner, wmsend, the driver tools, Config/
#   /usr/bin/touchhub                 -> /opt/touchhub/touchhub
#   /usr/lib/udev/rules.d/70-touchhub-boards.rules
#   /usr/share/touchhub/udev/70-touchhub-uinput.rules  (not enabled; see the file)
#   /usr/share/applications/touchhub.desktop
#   /usr/share/doc/touchhub/copyright, changelog.gz (this build's entry)
#   /usr/share/man/man1/touchhub.1.gz  (made from touchhub --help by help2man)
#   /etc/xdg/autostart/Tessboard.desktop   (touchhub's own autostart setting
#                                     writes ~/.config/autostart/Tessboard.desktop;
#                                     Hidden=true there turns this one off)
#
# DESTDIR=/some/root cmake --install BUILD puts it under a root of its own;
# scripts/package makes the .deb.
set(TOUCHHUB_PROGRAM_FOLDER /opt/touchhub)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS touchhub aligner wmsend usbkit_add usbkit_drop hidkit_add hidkit_drop
  RUNTIME DESTINATION ${TOUCHHUB_PROGRAM_FOLDER})
# the factory files: data/Config as the build copied it, and the settings file
# the build wrote (the program folder is never written at run time)
install(FILES ${TOUCHHUB_CONFIG_OUT} ${TOUCHHUB_FACTORY_SETTINGS}
  DESTINATION ${TOUCHHUB_PROGRAM_FOLDER}/Config)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ${TOUCHHUB_PROGRAM_FOLDER}/touchhub ${CMAKE_BINARY_DIR}/install/touchhub SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/touchhub DESTINATION /usr/bin)
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/70-touchhub-boards.rules DESTINATION /usr/lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/70-touchhub-uinput.rules DESTINATION /usr/share/touchhub/udev)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/touchhub.desktop DESTINATION /usr/share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/Tessboard.desktop DESTINATION /etc/xdg/autostart)

set(TOUCHHUB_MAINTAINER "touchhub maintainers <maintainers@touchhub.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

# What Debian expects of every package: the copyright file, the changelog
# (native version, so changelog.gz: one entry, this build's version, written
# again when the build date changes it) and a manual page for each program
# in /usr/bin, made from its --help. Both files are compressed with
# gzip -9n, as dpkg-buildpackage would.
set(TOUCHHUB_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
add_custom_command(OUTPUT ${TOUCHHUB_DOC_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DSETTINGS=${TOUCHHUB_FACTORY_SETTINGS}
          -DIN=${CMAKE_SOURCE_DIR}/data/debian/changelog.in -DOUT=${TOUCHHUB_DOC_DIR}/changelog.gz
          "-DMAINTAINER=${TOUCHHUB_MAINTAINER}" -P ${CMAKE_SOURCE_DIR}/cmake/DebChangelog.cmake
  DEPENDS ${TOUCHHUB_FACTORY_SETTINGS} ${CMAKE_SOURCE_DIR}/data/debian/changelog.in
          ${CMAKE_SOURCE_DIR}/cmake/DebChangelog.cmake
  COMMENT "Writing the package's changelog"
  VERBATIM)
find_program(TOUCHHUB_HELP2MAN help2man)
if(NOT TOUCHHUB_HELP2MAN)
  message(FATAL_ERROR "help2man is missing (the manual page of touchhub): run scripts/setup")
endif()
add_custom_command(OUTPUT ${TOUCHHUB_DOC_DIR}/touchhub.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOUCHHUB_DOC_DIR}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${TOUCHHUB_HELP2MAN} --no-info --no-discard-stderr
          --section=1 "--name=board server for interactive whiteboards and touch frames"
          --output=${TOUCHHUB_DOC_DIR}/touchhub.1 $<TARGET_FILE:touchhub>
  COMMAND gzip -9nf ${TOUCHHUB_DOC_DIR}/touchhub.1
  DEPENDS touchhub
  COMMENT "Writing the manual page of touchhub"
  VERBATIM)
add_custom_target(touchhub_package_docs ALL DEPENDS ${TOUCHHUB_DOC_DIR}/changelog.gz ${TOUCHHUB_DOC_DIR}/touchhub.1.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${TOUCHHUB_DOC_DIR}/changelog.gz
  DESTINATION /usr/share/doc/touchhub)
install(FILES ${TOUCHHUB_DOC_DIR}/touchhub.1.gz DESTINATION /usr/share/man/man1)

# The maintainer scripts replay the attached devices the board rules name,
# and no other: the "vendor:product" list of those rules goes into them. A
# rule that names no product id is refused here (a vendor id alone grants
# other makers' devices too).
file(STRINGS ${CMAKE_SOURCE_DIR}/data/udev/70-touchhub-boards.rules rules REGEX "^[^#]")
set(ids)
foreach(rule IN LISTS rules)
  if(rule MATCHES "idVendor}==\"([0-9a-f][0-9a-f][0-9a-f][0-9a-f])\".*idProduct}==\"([0-9a-f][0-9a-f][0-9a-f][0-9a-f])\"")
    list(APPEND ids "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  elseif(NOT rule STREQUAL "")
    message(FATAL_ERROR "70-touchhub-boards.rules: a rule without vendor and product id: ${rule}")
  endif()
endforeach()
list(REMOVE_DUPLICATES ids)
string(REPLACE ";" " " TOUCHHUB_UDEV_IDS "${ids}")
foreach(script postinst postrm)
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/udev/70-touchhub-boards.rules)

# Depends and Recommends: the runtime lists of scripts/setup (one place for
# the package names).
foreach(kind depends recommends)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/setup --runtime-${kind}
    OUTPUT_VARIABLE list OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR list STREQUAL "")
    message(FATAL_ERROR "scripts/setup --runtime-${kind} failed")
  endif()
  string(TOUPPER ${kind} KIND)
  set(CPACK_DEBIAN_PACKAGE_${KIND} "${list}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/setup)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME touchhub)
set(CPACK_PACKAGE_VENDOR touchhub)
set(CPACK_PACKAGE_CONTACT "${TOUCHHUB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOUCHHUB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "board server for interactive whiteboards and touch frames")
set(CPACK_PACKAGE_DESCRIPTION "touchhub finds the boards attached to the PC (USB HID, USB bulk, serial,
LAN and RF), decodes their reports, calibrates every contact and turns it
into pointer, multi-touch and key input on the desktop. It runs in the
background with a tray icon; one instance per user.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/postrm
  ${CMAKE_SOURCE_DIR}/data/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# the version is the driver version of the build, read at packaging time
# from the factory settings file the build wrote
set(CPACK_PACKAGE_VERSION 0)
set(TOUCHHUB_CPACK_SETTINGS ${TOUCHHUB_FACTORY_SETTINGS})
configure_file(${CMAKE_SOURCE_DIR}/cmake/CPackVersion.cmake.in ${CMAKE_BINARY_DIR}/CPackVersion.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackVersion.cmake)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
