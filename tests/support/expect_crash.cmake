# Runs a program that must die and passes only if it did: a crash or a failure
# status. (CTest's WILL_FAIL counts a crash as a failure.)
#
#   cmake -DPROGRAM=<emulator and program, a list> -P expect_crash.cmake
list(FILTER PROGRAM EXCLUDE REGEX "^$")  # no emulator
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with status 0:\n${out}")
endif()
message(STATUS "ended as it must: ${result}")
