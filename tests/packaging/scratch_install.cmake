# What the scripts that build against the installed package share: the build at
# BUILD_DIR installed into a scratch prefix under WORK_DIR, and step(), which runs
# one command and stops with its output if it fails. Included by -P scripts; sets
# `prefix`, `config_args` and `toolchain_args` (only the prefix may supply the
# package; a cross build looks for packages only under its root path, and the
# prefix is one more root).
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
set(toolchain_args)
if(TOOLCHAIN)
  set(toolchain_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${prefix})
endif()

# Runs one step in `step_directory` (WORK_DIR unless set); on failure shows its output
# and stops; leaves the output in `step_output`.
function(step what)
  if(NOT step_directory)
    set(step_directory ${WORK_DIR})
  endif()
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                  WORKING_DIRECTORY ${step_directory})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})
