# Writes the build date in the compiler's date form ("Apr 10 2019", the day
# padded with a blank) into OUT when it changed. A changed date removes the
# factory settings file FACTORY, which carries the old version.
string(TIMESTAMP mon "%b")
string(TIMESTAMP day "%d")
string(TIMESTAMP year "%Y")
string(REGEX REPLACE "^0" " " day "${day}")
set(text "#pragma once\n#define TOUCHHUB_BUILD_DATE \"${mon} ${day} ${year}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
  if(EXISTS "${FACTORY}")
    file(REMOVE "${FACTORY}")
    message(STATUS "Build date changed: removed ${FACTORY}")
  endif()
endif()
