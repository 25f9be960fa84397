# Runs hashbench_check and holds its exit status and output to what is expected.
#
#   cmake "-DCOMMAND=emulator;program;args" -DEXIT=N "-DEXPECT=regex;..."
#         [-DONE_LINE=ON] [-DWORK_DIR=dir] -P expect.cmake
#
# Every regex must match the output (standard output, then standard error);
# ONE_LINE: standard error is exactly one line.
if(NOT WORK_DIR)
  set(WORK_DIR .)
endif()
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY ${WORK_DIR})
set(all "${out}${err}")
if(NOT rc STREQUAL "${EXIT}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXIT}:\n${all}")
endif()
foreach(regex IN LISTS EXPECT)
  if(NOT all MATCHES "${regex}")
    message(FATAL_ERROR "no match for '${regex}' in:\n${all}")
  endif()
endforeach()
if(ONE_LINE)
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines count)
  if(NOT count EQUAL 1 OR NOT out STREQUAL "")
    message(FATAL_ERROR "expected one line on standard error and nothing else:\n${all}")
  endif()
endif()
