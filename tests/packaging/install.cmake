# Installs a hashbench build into a scratch prefix and checks that the install is
# complete: every program this build made, and every tool with the modules it shares,
# and none of the tools' shell scripts, which work on a source tree. Where a python3
# is given (Linux builds), each installed tool starts from the prefix and finds its
# modules beside it (--help), and plot_run.py charts a saved run there.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DWORK_DIR=... -DSOURCE=... -DBINDIR=...
#         -DDATADIR=... "-DPROGRAMS=hashbench;..." [-DEXE_SUFFIX=.exe -DPYTHON=...]
#         -DRUN=... -P install.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/scratch_install.cmake)
set(tools ${prefix}/${DATADIR}/hashbench/tools)

foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS ${prefix}/${BINDIR}/${program}${EXE_SUFFIX})
    message(FATAL_ERROR "not installed: ${BINDIR}/${program}${EXE_SUFFIX}")
  endif()
endforeach()

# Every tools/*.py of the source, no other file.
file(GLOB expected RELATIVE ${SOURCE}/tools ${SOURCE}/tools/*.py)
file(GLOB installed RELATIVE ${tools} ${tools}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "${DATADIR}/hashbench/tools should hold ${expected}, holds: ${installed}")
endif()

message(STATUS "installed: ${PROGRAMS} and the tools ${installed}")
if(NOT PYTHON)
  return()
endif()
# From a folder of their own, the source tree nowhere on the path: a tool that reaches
# into tools/ of the source, or a module left out, fails here.
set(step_directory ${WORK_DIR}/run)
file(MAKE_DIRECTORY ${step_directory})
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
unset(ENV{PYTHONPATH})
file(GLOB commands RELATIVE ${tools} ${tools}/*.py)
foreach(tool IN LISTS commands)
  file(READ ${tools}/${tool} text)
  if(NOT text MATCHES "\nif __name__ == \"__main__\":")
    continue()
  endif()
  # As a command, by its first line and its mode, where the system runs scripts so.
  if(CMAKE_HOST_WIN32)
    set(command ${PYTHON} ${tools}/${tool})
  else()
    set(command ${tools}/${tool})
  endif()
  step("${tool} --help from the prefix" ${command} --help)
  if(NOT step_output MATCHES "usage: ")
    message(FATAL_ERROR "${tool} --help printed no usage:\n${step_output}")
  endif()
endforeach()

# A saved run charted by the installed plot_run.py: the chart, and a CSV row for each
# of the run's report lines (after the preamble's) under its header.
configure_file(${RUN} ${step_directory}/run.txt COPYONLY)
file(MAKE_DIRECTORY ${step_directory}/chart)
step("plot_run.py from the prefix" ${PYTHON} ${tools}/plot_run.py run.txt -o chart/run.png)
file(READ ${RUN} text)
string(FIND "${text}" "The results on this computer:" start)
string(SUBSTRING "${text}" ${start} -1 text)
string(REGEX MATCHALL "\n[A-Za-z0-9_]+: \\([0-9]+[KM]B block\\)" results "${text}")
list(LENGTH results expected)
math(EXPR expected "${expected} + 1")
file(STRINGS ${step_directory}/chart/run.csv rows)
list(LENGTH rows count)
if(expected LESS 2 OR NOT count EQUAL expected OR NOT EXISTS ${step_directory}/chart/run.png)
  message(FATAL_ERROR "plot_run.py from the prefix wrote ${count} lines of CSV, not "
                      "${expected}:\n${step_output}")
endif()
