# Packaging and tools: the installed package works for another project, and the chart
# tools read saved runs. Label: packaging.

# Install this build into a prefix inside the build tree and build, run and check a
# consumer project against it, with this build's compiler, generator and toolchain file
# (a cross build runs the consumer through its emulator).
add_test(NAME packaging.consumer
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${hashbench_BINARY_DIR}
    -DCONFIG=$<CONFIG>
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/packaging
    -DCONSUMER_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DGENERATOR=${CMAKE_GENERATOR}
    -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -DCXX=${CMAKE_CXX_COMPILER}
    "-DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}"
    "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
    -DEXE_SUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
    -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
    -DEXPECTED=0xA080E0C0
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/check.cmake)
set_tests_properties(packaging.consumer PROPERTIES LABELS packaging TIMEOUT 300)

if(NOT HASHBENCH_PYTHON)
  message(WARNING "No python3 found: the tests of the chart tools are not registered")
  return()
endif()
# A tool's tests, one CTest test per group of its test script (the script alone where it
# has no groups): NAME.<group> runs `script -v <Group>`.
function(add_tool_tests name script)
  if(NOT ARGN)
    add_test(NAME ${name} COMMAND ${HASHBENCH_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${script} -v)
    set(tests ${name})
  endif()
  foreach(group IN LISTS ARGN)
    string(TOLOWER ${group} lower)
    add_test(NAME ${name}.${lower}
      COMMAND ${HASHBENCH_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${script} -v ${group})
    list(APPEND tests ${name}.${lower})
  endforeach()
  set_tests_properties(${tests} PROPERTIES
    LABELS packaging TIMEOUT 120 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endfunction()

add_tool_tests(plot_run plot_run_test.py
  Reading Outputs BadInput BadLines Platforms Timer WithoutMatplotlib)
add_tool_tests(compare_runs compare_runs_test.py
  Statistics Grouping Outputs Verdicts BadInput Timer Collection Interpreter)
# The collecting tool, with a stand-in program that replays a saved run.
add_tool_tests(collect_runs collect_runs_test.py Collecting Stopping BadArguments)
# The short-key table and chart tool.
add_tool_tests(short_keys.tool short_keys_test.py)
# The one Python list of the kernels against the C++ table, read from its source.
add_tool_tests(kernel_list kernel_list_test.py)
