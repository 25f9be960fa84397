# Packaging and tools: the installed package works for another project, and the chart
# tool reads saved runs. Label: packaging.

# Install this build into a prefix inside the build tree and build, run and check a
# consumer project against it, with this build's compiler and generator.
add_test(NAME packaging.consumer
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${hashbench_BINARY_DIR}
    -DCONFIG=$<CONFIG>
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/packaging
    -DCONSUMER_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DGENERATOR=${CMAKE_GENERATOR}
    -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -DCXX=${CMAKE_CXX_COMPILER}
    -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
    -DEXPECTED=0xA080E0C0
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/check.cmake)
set_tests_properties(packaging.consumer PROPERTIES LABELS packaging TIMEOUT 300)

# The chart tool's tests need a Python 3 with matplotlib; Debian's has it as
# python3-matplotlib, so /usr/bin comes first.
find_program(HASHBENCH_PYTHON NAMES python3 HINTS /usr/bin
             DOC "Python 3 with matplotlib, for tools/plot_run.py and its tests")
if(NOT HASHBENCH_PYTHON)
  message(WARNING "No python3 found: the tests of tools/plot_run.py are not registered")
  return()
endif()
foreach(group IN ITEMS Reading Outputs BadInput WithoutMatplotlib)
  string(TOLOWER ${group} name)
  add_test(NAME plot_run.${name}
    COMMAND ${HASHBENCH_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/plot_run_test.py -v ${group})
  set_tests_properties(plot_run.${name} PROPERTIES
    LABELS packaging TIMEOUT 120 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endforeach()
