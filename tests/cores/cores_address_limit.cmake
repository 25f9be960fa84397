# hashbench_cores under a real address-space limit (ulimit -v): the memory check
# refuses before the first cell, in one line that says how many cores would fit, and
# the -o file is left byte for byte as it was, with nothing beside it. The room it
# states is the limit less the address space the process already uses: under limits
# 100 MB apart it differs by 100 MB (the rounding of each may move it by 1), and it is
# below the limit by at least 1 MB and by less than 64 MB (what this program maps
# before its first cell).
# -DPROGRAM=... -DDIR=...
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND nproc OUTPUT_VARIABLE cpus OUTPUT_STRIP_TRAILING_WHITESPACE)
if(cpus LESS 3)
  message("skipped: needs 3 CPUs, where 2 cores' 64MB blocks fit under the limits")
  return()
endif()
set(earlier "kernel,block\nan earlier run,64MB\n")
file(WRITE "${DIR}/keep.csv" "${earlier}")

# refused(MB): runs under a limit of MB MiB, holds the refusal to its line and the
# folder to keep.csv alone, and sets `left` to the MB the line says the limits leave.
function(refused mb)
  math(EXPR kb "${mb} * 1024")
  execute_process(
    COMMAND sh -c "ulimit -v ${kb} && exec \"$0\" \"$@\"" "${PROGRAM}"
      --cores all --blocks 64MB --kernels FNV1A_Talvane --bytes 64M --format csv
      -o "${DIR}/keep.csv"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "under ${mb} MB: exit status ${status}, not 1:\n${err}")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "under ${mb} MB: standard output not empty:\n${out}")
  endif()
  if(NOT err MATCHES "^hashbench_cores: [0-9]+ cores with a 64MB block each need [0-9]+ MB of address space with the threads' stacks and heaps, but the process's limits leave ([0-9]+) MB: ([0-9]+ cores?|not even 1 core) would fit\n$")
    message(FATAL_ERROR "under ${mb} MB: not the one line of a refusal before the first cell:\n${err}")
  endif()
  set(n ${CMAKE_MATCH_1})
  math(EXPR lowest "${mb} - 64")
  if(NOT n LESS mb OR n LESS lowest)
    message(FATAL_ERROR "under ${mb} MB the limits leave ${n} MB: not the limit less the few MB in use:\n${err}")
  endif()
  file(READ "${DIR}/keep.csv" now)
  if(NOT now STREQUAL earlier)
    message(FATAL_ERROR "under ${mb} MB: keep.csv changed:\n${now}")
  endif()
  file(GLOB beside RELATIVE "${DIR}" "${DIR}/*")
  if(NOT beside STREQUAL "keep.csv")
    message(FATAL_ERROR "under ${mb} MB: in the folder besides keep.csv: ${beside}")
  endif()
  message("${err}")
  set(left ${n} PARENT_SCOPE)
endfunction()

refused(300)
set(left_300 ${left})
refused(400)
math(EXPR more "${left} - ${left_300}")
if(more LESS 99 OR more GREATER 101)
  message(FATAL_ERROR "100 MB more of limit left ${more} MB more (${left_300} MB, then ${left} MB)")
endif()
