# tools/plot_cores.py charts a CSV that hashbench_cores itself wrote: one core,
# two kernels, one block, then the tool's table has each kernel's row (its
# figure marked ! where the machine was not the cell's).
#
#   cmake -DEMULATOR=... -DPROGRAM=... -DPYTHON=... -DTOOL=... -DDIR=... -P cores_plot_run.cmake
file(MAKE_DIRECTORY ${DIR})
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} --cores 1 --blocks 16KB --kernels FNV1A_Talvane,XXH_256
          --bytes 1M --format csv -o ${DIR}/run.csv
  ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "hashbench_cores: exit status ${status}:\n${err}")
endif()
execute_process(
  COMMAND ${PYTHON} ${TOOL} ${DIR}/run.csv
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "plot_cores.py: exit status ${status}:\n${err}")
endif()
file(READ ${DIR}/run.md table)
foreach(kernel FNV1A_Talvane XXH_256)
  if(NOT table MATCHES "\n\\| ${kernel} \\| [0-9.]+!? \\(100 %; [0-9]+ %\\) \\|\n")
    message(FATAL_ERROR "no one-core row of ${kernel} at 100 %:\n${table}")
  endif()
endforeach()
if(NOT EXISTS ${DIR}/run.png)
  message(FATAL_ERROR "no chart beside the table")
endif()
