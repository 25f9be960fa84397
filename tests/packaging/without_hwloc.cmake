# Configures the project where pkg-config finds no hwloc, as on a machine without
# libhwloc-dev: with HASHBENCH_CORES=AUTO (the release preset's) configure succeeds and
# warns that hashbench_cores is not built, naming what it needs; with ON it fails with
# the same words.
#
#   cmake -DSOURCE=... -DWORK_DIR=... -DGENERATOR=... -DMAKE_PROGRAM=... -DCXX=...
#         -P without_hwloc.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/no-packages)
set(needs "libhwloc-dev and pkg-config")

foreach(mode AUTO ON)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${WORK_DIR}/no-packages PKG_CONFIG_PATH=
      ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK_DIR}/${mode} -G ${GENERATOR}
      -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
      -DHASHBENCH_CORES=${mode}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake folds a long message over lines: read it as one.
  string(REGEX REPLACE "[ \n]+" " " said "${out}")
  if(NOT said MATCHES "${needs}")
    message(FATAL_ERROR "HASHBENCH_CORES=${mode}: configure does not say it needs ${needs}:\n${out}")
  endif()
  if(mode STREQUAL "AUTO" AND NOT (rc EQUAL 0 AND said MATCHES "hashbench_cores is not built"))
    message(FATAL_ERROR "HASHBENCH_CORES=AUTO: configure should succeed without "
                        "hashbench_cores (${rc}):\n${out}")
  endif()
  if(mode STREQUAL "ON" AND rc EQUAL 0)
    message(FATAL_ERROR "HASHBENCH_CORES=ON: configure succeeded without hwloc:\n${out}")
  endif()
endforeach()
