# Installation: the programs (hashbench, hashbench_check and, where they are built,
# hashbench_cores and hashbench_micro), the tools, the kernel library, the two public
# headers, and a CMake package so that another project can write
#
#   find_package(hashbench 1.0 CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE hashbench::kernels)   # #include <hashbench/kernels.h>
#   target_link_libraries(my_plugin PRIVATE hashbench::plugin)  # <hashbench/plugin.h>
#
# Layout (GNUInstallDirs): bin/hashbench, bin/hashbench_check, bin/hashbench_cores,
# bin/hashbench_micro, share/hashbench/tools/ (every tools/*.py), lib/libhashbench_kernels.a,
# include/hashbench/kernels.h, include/hashbench/plugin.h, lib/cmake/hashbench/. Those two
# headers are the public ones: the other headers in kernels/ are the kernels' own, and
# nothing of plugin/'s loader, nor of the platform library, is installed.
include(CMakePackageConfigHelpers)

set(HASHBENCH_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/hashbench"
    CACHE STRING "Where the hashbench CMake package files go, relative to the prefix")
mark_as_advanced(HASHBENCH_INSTALL_CMAKEDIR)

# Consumers see hashbench::kernels and hashbench::hashbench (the program, for projects
# that want to run it from their own tests).
set_target_properties(hashbench_kernels PROPERTIES EXPORT_NAME kernels)

# A sanitized build installs an instrumented library; whatever links it needs the same
# runtime. (The warnings target is build-only and never reaches the export.)
if(HASHBENCH_SANITIZE)
  target_link_options(hashbench_kernels INTERFACE
    "$<INSTALL_INTERFACE:-fsanitize=${HASHBENCH_SANITIZE}>")
endif()

install(TARGETS hashbench
  EXPORT hashbenchTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hashbench_Runtime)
# The target's own install include dir is include/hashbench; INCLUDES adds include/ so
# that consumers write <hashbench/kernels.h>.
install(TARGETS hashbench_kernels
  EXPORT hashbenchTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT hashbench_Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/kernels/kernels.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hashbench COMPONENT hashbench_Development)

install(EXPORT hashbenchTargets
  NAMESPACE hashbench::
  FILE hashbenchTargets.cmake
  DESTINATION ${HASHBENCH_INSTALL_CMAKEDIR}
  COMPONENT hashbench_Development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/hashbenchConfig.cmake.in
  ${PROJECT_BINARY_DIR}/hashbenchConfig.cmake
  INSTALL_DESTINATION ${HASHBENCH_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO)
# 1.x releases keep the kernels' interface: any 1.y satisfies a request for 1.x, x <= y.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/hashbenchConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/hashbenchConfig.cmake
  ${PROJECT_BINARY_DIR}/hashbenchConfigVersion.cmake
  DESTINATION ${HASHBENCH_INSTALL_CMAKEDIR}
  COMPONENT hashbench_Development)

# Kernel plug-ins: <hashbench/plugin.h> as hashbench::plugin, the helper
# hashbench_add_plugin (included by the package's config file) and hashbench_check.
install(TARGETS hashbench_check
  EXPORT hashbenchTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hashbench_Runtime)
install(TARGETS hashbench_plugin_header EXPORT hashbenchTargets)
# hashbench_cores beside them where it is built (it needs hwloc on Linux); a program to
# run, not a target to import.
if(TARGET hashbench_cores)
  install(TARGETS hashbench_cores
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hashbench_Runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/plugin/hashbench/plugin.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hashbench COMPONENT hashbench_Development)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/hashbench_plugin.cmake
  DESTINATION ${HASHBENCH_INSTALL_CMAKEDIR} COMPONENT hashbench_Development)
# The companion where it is built (-DHASHBENCH_BENCH=ON), a program to run as well.
if(TARGET hashbench_micro)
  install(TARGETS hashbench_micro
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hashbench_Runtime)
endif()

# The tools, in one folder: each finds the modules it imports beside its own file, so
# they run from there as from the source tree (docs/tools.md). The commands keep their
# mode; the modules they share are plain files. tools/*.sh stay behind: each works on a
# source tree or a build of it (fuzz.sh, lint.sh, the Wine scripts of the Windows tests).
# A tools/*.py missing from these lists fails the test packaging.install.
set(hashbench_tool_commands
  collect_runs.py compare_runs.py hashbench_results.py perf_table.py plot_cores.py plot_run.py
  short_keys.py)
set(hashbench_tool_modules
  check_output.py compare_caches.py compare_cores.py compare_disturbed.py compare_groups.py
  compare_report.py compare_stats.py cores_output.py hashbench_run.py kernel_list.py
  micro_output.py results_page.py results_steps.py system_python.py tool_outputs.py)
list(TRANSFORM hashbench_tool_commands PREPEND ${PROJECT_SOURCE_DIR}/tools/)
list(TRANSFORM hashbench_tool_modules PREPEND ${PROJECT_SOURCE_DIR}/tools/)
install(PROGRAMS ${hashbench_tool_commands}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/hashbench/tools COMPONENT hashbench_Runtime)
install(FILES ${hashbench_tool_modules}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/hashbench/tools COMPONENT hashbench_Runtime)
