# hashbench_cores under a real address-space limit (ulimit -v): the memory check
# refuses before the first cell, in one line that says how many cores would fit, and
# the -o file is left byte for byte as it was, with nothing beside it.
# -DPROGRAM=... -DDIR=...
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND nproc OUTPUT_VARIABLE cpus OUTPUT_STRIP_TRAILING_WHITESPACE)
if(cpus LESS 3)
  message("skipped: needs 3 CPUs, where 2 cores' 64 MB blocks fit under the limit")
  return()
endif()
set(earlier "kernel,block\nan earlier run,64MB\n")
file(WRITE "${DIR}/keep.csv" "${earlier}")
execute_process(
  COMMAND sh -c "ulimit -v 400000 && exec \"$0\" \"$@\"" "${PROGRAM}"
    --cores all --blocks 64MB --kernels FNV1A_Talvane --bytes 64M --format csv
    -o "${DIR}/keep.csv"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, not 1:\n${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "standard output not empty:\n${out}")
endif()
if(NOT err MATCHES "^hashbench_cores: [0-9]+ cores with a 64MB block each need [0-9]+ MB of address space with the threads' stacks and heaps, but the process's limits leave [0-9]+ MB: ([0-9]+ cores?|not even 1 core) would fit\n$")
  message(FATAL_ERROR "not the one line of a refusal before the first cell:\n${err}")
endif()
file(READ "${DIR}/keep.csv" now)
if(NOT now STREQUAL earlier)
  message(FATAL_ERROR "keep.csv changed:\n${now}")
endif()
file(GLOB left RELATIVE "${DIR}" "${DIR}/*")
if(NOT left STREQUAL "keep.csv")
  message(FATAL_ERROR "in the folder besides keep.csv: ${left}")
endif()
message("${err}")
