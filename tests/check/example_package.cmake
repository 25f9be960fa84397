# Installs a hashbench build into a scratch prefix, builds examples/plugin against
# it with the same C compiler, generator and toolchain, and checks the example
# plug-in with the installed hashbench_check: every check passes.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DWORK_DIR=... -DEXAMPLE_SOURCE=... -DGENERATOR=...
#         -DMAKE_PROGRAM=... -DCC=... -DBINDIR=... -DSUFFIX=.so [-DTOOLCHAIN=...
#         -DEMULATOR=... -DEXE_SUFFIX=.exe -DSMALL=ON] -P example_package.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../packaging/scratch_install.cmake)
set(example_build ${WORK_DIR}/example)
file(MAKE_DIRECTORY ${example_build})
set(step_directory ${example_build})
step("configuring the example" ${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE} -B ${example_build}
  -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${CC}
  -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix} ${toolchain_args}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
step("building the example" ${CMAKE_COMMAND} --build ${example_build} ${config_args})

set(lengths)
if(SMALL)
  set(lengths --small-lengths)
endif()
# By bare file name, in its directory: the emulator's paths need no translation.
step("checking the example" ${EMULATOR} ${prefix}/${BINDIR}/hashbench_check${EXE_SUFFIX}
  ${lengths} example_plugin${SUFFIX})
set(table "${step_output}")
# A pass in every column, one per check that the installed program lists.
step("listing the checks" ${EMULATOR} ${prefix}/${BINDIR}/hashbench_check${EXE_SUFFIX}
  --list-checks)
string(REGEX MATCHALL "[^\r\n]+" checks "${step_output}")
list(LENGTH checks count)
string(REPEAT " +pass" ${count} passed)
if(count EQUAL 0 OR NOT table MATCHES "\nexample:example64${passed} +[0-9]+\n")
  message(FATAL_ERROR "the example did not pass every check:\n${table}")
endif()
message(STATUS "${table}")
