# hashbench_cores's tests (included by tests/CMakeLists.txt). Label: cores (the end-to-end
# one e2e as well); the ThreadSanitizer preset (tsan) runs the label.
# The chart tool of its runs, tools/plot_cores.py, one CTest test per group of its tests
# (label packaging, as the other chart tools'), with the Python that has matplotlib.
find_program(HASHBENCH_PYTHON NAMES python3 HINTS /usr/bin
             DOC "Python 3 with matplotlib, for the chart tools and their tests")
if(HASHBENCH_PYTHON)
  foreach(group Outputs BadInput Interpreter)
    string(TOLOWER ${group} lower)
    add_test(NAME plot_cores.${lower}
      COMMAND ${HASHBENCH_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/plot_cores_test.py -v ${group})
    set_tests_properties(plot_cores.${lower} PROPERTIES
      LABELS packaging TIMEOUT 120 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
  endforeach()
endif()

if(NOT HASHBENCH_CORES)
  return()
endif()

# Its pieces against stand-in kernels that count each thread's calls: the team, the
# arguments and placement, the memory check and the outputs, in seconds.
add_executable(cores_test
  cores_team_test.cpp cores_options_test.cpp cores_sweep_test.cpp cores_figures_test.cpp
  cores_standins.cpp)
target_link_libraries(cores_test PRIVATE hashbench_cores_objects GTest::gtest_main
                      hashbench_warnings)
target_include_directories(cores_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# (CMake 3.25 flattens a list-valued property of discovered tests: one label.)
gtest_discover_tests(cores_test PROPERTIES LABELS cores DISCOVERY_TIMEOUT 60)

# The built program, its real kernels under a CPU set of two: it uses exactly CPUs 0 and 1,
# and refuses a third core with exit status 2. Under Wine the set is taskset's too, which
# Wine makes the process's affinity mask.
add_test(NAME cores.two_cpus
  COMMAND ${CMAKE_COMMAND}
    "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DPROGRAM=$<TARGET_FILE:hashbench_cores>"
    -DWINDOWS=${WIN32} -P ${CMAKE_CURRENT_SOURCE_DIR}/cores_two_cpus.cmake)
set_tests_properties(cores.two_cpus PROPERTIES LABELS "e2e;cores" TIMEOUT 300)

# tools/plot_cores.py reads a CSV that the built program wrote.
if(HASHBENCH_PYTHON)
  add_test(NAME cores.plot_a_run
    COMMAND ${CMAKE_COMMAND}
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DPROGRAM=$<TARGET_FILE:hashbench_cores>"
      -DPYTHON=${HASHBENCH_PYTHON} -DTOOL=${CMAKE_SOURCE_DIR}/tools/plot_cores.py
      -DDIR=${CMAKE_CURRENT_BINARY_DIR}/cores_plot_run -P ${CMAKE_CURRENT_SOURCE_DIR}/cores_plot_run.cmake)
  set_tests_properties(cores.plot_a_run PROPERTIES LABELS "e2e;cores" TIMEOUT 300
                       ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endif()
