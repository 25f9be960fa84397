# hashbench_cores held to CPUs 0 and 1 (taskset; on Windows the affinity mask):
# its default sweep is 1 and 2 cores, the two-core cells ran on CPUs 0 and 1 and the
# one-core cells on one of them, and a third core is a bad argument (exit status 2).
#
#   cmake -DEMULATOR=... -DPROGRAM=... -DWINDOWS=... -P cores_two_cpus.cmake
if(WINDOWS AND NOT EMULATOR)
  # On Windows itself: the process's affinity mask, as cmd's start sets it.
  set(held cmd /c start /wait /b /affinity 3 ${PROGRAM})
else()
  # Linux, qemu-user and Wine alike: Wine makes the CPU set it is started with the
  # process's affinity mask.
  set(held taskset -c 0,1 ${EMULATOR} ${PROGRAM})
endif()

execute_process(
  COMMAND ${held} --blocks 16KB --kernels FNV1A_Talvane,XXH_256 --bytes 256K --format csv
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}, not 0:\n${err}")
endif()
if(NOT err MATCHES "Topology: 2 CPUs this process may use")
  message(FATAL_ERROR "the program saw other than 2 CPUs:\n${err}")
endif()

# kernel,block,cores,threads,bytes_per_thread,...: the cpus column is the 13th, its CPUs
# separated by ';', which is CMake's list separator: read as '+'.
cmake_policy(SET CMP0007 NEW)
string(REPLACE ";" "+" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
list(POP_FRONT lines header)
if(NOT header MATCHES "^kernel,block,cores,threads,")
  message(FATAL_ERROR "no CSV header:\n${out}")
endif()
set(rows 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE "," ";" fields "${line}")
  list(GET fields 3 threads)
  list(GET fields 12 cpus)
  if(threads STREQUAL "2")
    if(NOT (cpus STREQUAL "0+1" OR cpus STREQUAL "1+0"))
      message(FATAL_ERROR "two threads ran on CPUs ${cpus}, not 0 and 1: ${line}")
    endif()
  elseif(NOT threads STREQUAL "1")
    message(FATAL_ERROR "a row of ${threads} threads: ${line}")
  elseif(NOT (cpus STREQUAL "0" OR cpus STREQUAL "1"))
    message(FATAL_ERROR "one thread ran on CPU ${cpus}, not 0 or 1: ${line}")
  endif()
  math(EXPR rows "${rows} + 1")
endforeach()
if(NOT rows EQUAL 4)
  message(FATAL_ERROR "${rows} rows, not 4 (2 kernels on 1 and 2 cores):\n${out}")
endif()

execute_process(
  COMMAND ${held} --cores 3 --blocks 16KB --kernels FNV1A_Talvane --bytes 16K
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" err "${err}")
if(NOT status STREQUAL "2")
  message(FATAL_ERROR "--cores 3 on 2 CPUs: exit status ${status}, not 2:\n${err}")
endif()
if(NOT err MATCHES "^hashbench_cores: --cores: 3 cores asked for, but this process may use 2\n")
  message(FATAL_ERROR "--cores 3 on 2 CPUs said:\n${err}")
endif()
