# Installs a hashbench build into a scratch prefix, builds the consumer project against
# it with the same compiler and generator, runs it and compares what it prints.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DWORK_DIR=... -DCONSUMER_SOURCE=...
#         -DGENERATOR=... -DMAKE_PROGRAM=... -DCXX=... -DBINDIR=... -DLIBDIR=...
#         -DINCLUDEDIR=... -DEXPECTED=... [-DTOOLCHAIN=... -DEMULATOR=...
#         -DEXE_SUFFIX=.exe] -P check.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../scratch_install.cmake)
set(consumer_build ${WORK_DIR}/consumer)

# What the prefix must hold, and that no internal header came along.
foreach(file ${BINDIR}/hashbench${EXE_SUFFIX} ${LIBDIR}/libhashbench_kernels.a
             ${INCLUDEDIR}/hashbench/kernels.h
             ${LIBDIR}/cmake/hashbench/hashbenchConfig.cmake
             ${LIBDIR}/cmake/hashbench/hashbenchConfigVersion.cmake
             ${LIBDIR}/cmake/hashbench/hashbenchTargets.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${prefix} ${prefix}/*.h ${prefix}/*.hpp)
list(SORT headers)
if(NOT headers STREQUAL "${INCLUDEDIR}/hashbench/kernels.h;${INCLUDEDIR}/hashbench/plugin.h")
  message(FATAL_ERROR "installed headers should be kernels.h and plugin.h alone, are: ${headers}")
endif()

# Only the prefix may supply the package: no registries, no build tree.
step("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${consumer_build}
  -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix} ${toolchain_args}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${consumer_build}/CMakeCache.txt found REGEX "^hashbench_DIR:")
if(NOT found STREQUAL "hashbench_DIR:PATH=${prefix}/${LIBDIR}/cmake/hashbench")
  message(FATAL_ERROR "the consumer found hashbench elsewhere: ${found}")
endif()

step("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build} ${config_args})

find_program(consumer_exe consumer${EXE_SUFFIX} PATHS ${consumer_build} ${consumer_build}/${CONFIG}
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
step("running the consumer" ${EMULATOR} ${consumer_exe})
string(STRIP "${step_output}" printed)
if(NOT printed STREQUAL "BURST_Read_4DWORDS=${EXPECTED}")
  message(FATAL_ERROR "the consumer printed '${printed}', expected 'BURST_Read_4DWORDS=${EXPECTED}'")
endif()
message(STATUS "consumer: ${printed}")
