# Installs a hashbench build into a scratch prefix, builds examples/plugin-cpp
# against it with the same C++ compiler, generator and toolchain, warnings as
# errors (its static assertions hold the hash's test vectors), and checks it with
# the installed hashbench_check: both kernels pass every check.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DWORK_DIR=... -DEXAMPLE_SOURCE=... -DGENERATOR=...
#         -DMAKE_PROGRAM=... -DCXX=... -DBINDIR=... -DSUFFIX=.so [-DTOOLCHAIN=...
#         -DEMULATOR=... -DEXE_SUFFIX=.exe -DSMALL=ON] -P cpp_plugin.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../packaging/scratch_install.cmake)
set(example_build ${WORK_DIR}/example)
file(MAKE_DIRECTORY ${example_build})
set(step_directory ${example_build})
step("configuring the C++ example" ${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE} -B ${example_build}
  -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror"
  -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix} ${toolchain_args}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
step("building the C++ example" ${CMAKE_COMMAND} --build ${example_build} ${config_args})

set(lengths)
if(SMALL)
  set(lengths --small-lengths)
endif()
# By bare file name, in its directory: the emulator's paths need no translation.
step("checking the C++ example" ${EMULATOR} ${prefix}/${BINDIR}/hashbench_check${EXE_SUFFIX}
  ${lengths} example_plugin_cpp${SUFFIX})
set(table "${step_output}")
step("listing the checks" ${EMULATOR} ${prefix}/${BINDIR}/hashbench_check${EXE_SUFFIX}
  --list-checks)
string(REGEX MATCHALL "[^\r\n]+" checks "${step_output}")
list(LENGTH checks count)
string(REPEAT " +pass" ${count} passed)
foreach(kernel cpp64 cpp32)
  if(count EQUAL 0 OR NOT table MATCHES "\ncpp:${kernel}${passed} +0\r?\n")
    message(FATAL_ERROR "the C++ example's ${kernel} did not pass every check:\n${table}")
  endif()
endforeach()
if(NOT table MATCHES "\n2 of 2 kernels pass")
  message(FATAL_ERROR "the C++ example should have two kernels, both passing:\n${table}")
endif()
message(STATUS "${table}")
