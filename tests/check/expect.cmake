# Runs hashbench_check and holds its exit status and output to what is expected.
#
#   cmake "-DCOMMAND=emulator;program;args" -DEXIT=N "-DEXPECT=regex;..."
#         [-DONE_LINE=ON] [-DWORK_DIR=dir] [-DCHECKS=emulator;program] -P expect.cmake
#
# Every regex must match the output (standard output, then standard error);
# ONE_LINE: standard error is exactly one line. With CHECKS, the program's list of
# its checks (--list-checks) gives the regexes two cells per check of a table row:
# @EVERY_CHECK_PASSES@, a pass in every column, and @REST_NOT_JUDGED@, "not judged"
# in every column after the first.
if(NOT WORK_DIR)
  set(WORK_DIR .)
endif()
if(CHECKS AND EXPECT MATCHES "@(EVERY_CHECK_PASSES|REST_NOT_JUDGED)@")
  execute_process(COMMAND ${CHECKS} --list-checks RESULT_VARIABLE rc OUTPUT_VARIABLE names)
  string(REGEX MATCHALL "[^\r\n]+" names "${names}")
  list(LENGTH names count)
  if(NOT rc EQUAL 0 OR count EQUAL 0)
    message(FATAL_ERROR "no list of the checks (exit status ${rc})")
  endif()
  math(EXPR rest "${count} - 1")
  string(REPEAT " +pass" ${count} EVERY_CHECK_PASSES)
  string(REPEAT " +not judged" ${rest} REST_NOT_JUDGED)
  set(configured)
  foreach(regex IN LISTS EXPECT)
    string(CONFIGURE "${regex}" regex @ONLY)
    list(APPEND configured "${regex}")
  endforeach()
  set(EXPECT "${configured}")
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
