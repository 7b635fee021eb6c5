# The installed layout and the Debian package made from it.
#
#   /opt/touchhub/                    the program folder (read-only): touchhub,
#                                     aligner, wmsend, the driver tools, Config/
#   /usr/bin/touchhub                 -> /opt/touchhub/touchhub
#   /usr/lib/udev/rules.d/70-touchhub-boards.rules
#   /usr/share/touchhub/udev/70-touchhub-uinput.rules  (not enabled; see the file)
#   /usr/share/applications/touchhub.desktop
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

set(TOUCHHUB_MAINTAINER "touchhub maintainers <maintainers@touchhub.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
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
  ${CMAKE_SOURCE_DIR}/data/debian/postinst ${CMAKE_SOURCE_DIR}/data/debian/postrm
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
