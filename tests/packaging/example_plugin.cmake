# Installs a hashbench build into a scratch prefix, builds one of the example
# plug-ins against it with the same compiler, generator and toolchain (the C++ one
# with warnings as errors: its static assertions hold the hash's test vectors), and
# checks it with the installed hashbench_check: every kernel passes every check.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DWORK_DIR=... -DEXAMPLE_SOURCE=... -DGENERATOR=...
#         -DMAKE_PROGRAM=... -DLANGUAGE=C|CXX -DCOMPILER=... -DMODULE=example_plugin
#         "-DKERNELS=example:example64;..." -DBINDIR=... -DSUFFIX=.so [-DTOOLCHAIN=...
#         -DEMULATOR=... -DEXE_SUFFIX=.exe -DSMALL=ON] -P example_plugin.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/scratch_install.cmake)
set(example_build ${WORK_DIR}/example)
file(MAKE_DIRECTORY ${example_build})
set(step_directory ${example_build})
set(flags)
if(LANGUAGE STREQUAL "CXX")
  set(flags "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror")
endif()
step("configuring ${MODULE}" ${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE} -B ${example_build}
  -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_${LANGUAGE}_COMPILER=${COMPILER}
  ${flags} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix} ${toolchain_args}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
step("building ${MODULE}" ${CMAKE_COMMAND} --build ${example_build} ${config_args})

set(lengths)
if(SMALL)
  set(lengths --small-lengths)
endif()
# By bare file name, in its directory: the emulator's paths need no translation.
step("checking ${MODULE}" ${EMULATOR} ${prefix}/${BINDIR}/hashbench_check${EXE_SUFFIX}
  ${lengths} ${MODULE}${SUFFIX})
set(table "${step_output}")
# A pass in every column, one per check that the installed program lists.
step("listing the checks" ${EMULATOR} ${prefix}/${BINDIR}/hashbench_check${EXE_SUFFIX}
  --list-checks)
string(REGEX MATCHALL "[^\r\n]+" checks "${step_output}")
list(LENGTH checks count)
string(REPEAT " +pass" ${count} passed)
foreach(kernel IN LISTS KERNELS)
  if(count EQUAL 0 OR NOT table MATCHES "\n${kernel}${passed} +[0-9]+\r?\n")
    message(FATAL_ERROR "${MODULE}'s ${kernel} did not pass every check:\n${table}")
  endif()
endforeach()
list(LENGTH KERNELS kernels)
if(NOT table MATCHES "\n${kernels} of ${kernels} kernels pass")
  message(FATAL_ERROR "${MODULE} should have ${kernels} kernels, all passing:\n${table}")
endif()
message(STATUS "${table}")
