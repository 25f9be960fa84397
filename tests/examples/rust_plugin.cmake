# Builds examples/plugin-rust with cargo, offline, against the header at INCLUDE,
# runs its tests, and checks the library with hashbench_check: every check passes,
# hashbench_plugin_entry is its one exported symbol, and its provenance follows the
# header's format with the sources' SHA-256 as CMake computes them. Then a build
# with the planted-panic feature: a panic in a kernel is a crash that the checker
# names, with the crate's line on standard error, not an unwinding into the host.
#
#   cmake -DCARGO=... -DRUSTC=... -DSOURCE=... -DINCLUDE=... -DWORK_DIR=... -DCHECK=...
#         [-DNM=...] -P rust_plugin.cmake
#
# Everything cargo writes goes under WORK_DIR (its home, its target folder); the
# source tree is not written (--locked: Cargo.lock as committed).
cmake_minimum_required(VERSION 3.25)

foreach(tool CARGO RUSTC)
  if(NOT EXISTS "${${tool}}")
    message(STATUS "examples.rust skipped: no ${${tool}} (Debian's cargo and rustc)")
    return()
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(ENV{CARGO_HOME} ${WORK_DIR}/cargo-home)
set(ENV{CARGO_TARGET_DIR} ${WORK_DIR}/target)
set(ENV{RUSTC} ${RUSTC})
set(ENV{HASHBENCH_INCLUDE} ${INCLUDE})
# The flags are the profile's alone, whatever the caller's environment holds.
foreach(variable RUSTFLAGS CARGO_ENCODED_RUSTFLAGS CARGO_BUILD_RUSTFLAGS CARGO_BUILD_TARGET
                 RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER)
  unset(ENV{${variable}})
endforeach()
set(cargo_args --offline --locked --release --manifest-path ${SOURCE}/Cargo.toml)
set(library ${WORK_DIR}/target/release/librust_plugin.so)

# Runs one command in WORK_DIR; on failure shows its output and stops; leaves the
# output in `step_output` and the exit status in `step_status`.
function(step what expected_status)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                  WORKING_DIRECTORY ${WORK_DIR})
  if(NOT rc STREQUAL "${expected_status}")
    message(FATAL_ERROR "${what}: exit status ${rc}, expected ${expected_status}:\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step("cargo build" 0 ${CARGO} build ${cargo_args})
if(step_output MATCHES "warning")
  message(FATAL_ERROR "cargo build warned:\n${step_output}")
endif()
step("cargo test" 0 ${CARGO} test ${cargo_args})
if(step_output MATCHES "warning" OR NOT step_output MATCHES "test result: ok")
  message(FATAL_ERROR "cargo test warned or failed:\n${step_output}")
endif()
if(step_output MATCHES "HASHBENCH_INCLUDE was not set")
  message(FATAL_ERROR "the tests did not read the header's layout:\n${step_output}")
endif()

# One exported symbol.
if(NM)
  step("nm" 0 ${NM} -D --defined-only ${library})
  string(REGEX MATCHALL "[^\n]+" symbols "${step_output}")
  list(TRANSFORM symbols REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "")
  if(NOT symbols STREQUAL "hashbench_plugin_entry")
    message(FATAL_ERROR "the library should export hashbench_plugin_entry alone, exports: ${symbols}")
  endif()
endif()

# The provenance: rustc VERSION, flags FLAGS, sha256 FILE HASH, FILE HASH.
file(STRINGS ${library} provenance REGEX "^rustc [^ ,]+, flags ")
set(sums)
foreach(source src/lib.rs src/hash.rs)
  file(SHA256 ${SOURCE}/${source} sum)
  list(APPEND sums "${source} ${sum}")
endforeach()
list(JOIN sums ", " sums)
if(NOT provenance MATCHES "^rustc 1\\.[0-9]+\\.[0-9]+, flags -C opt-level=3( [^ ]+)*, sha256 (.*)$"
   OR NOT CMAKE_MATCH_2 STREQUAL sums)
  message(FATAL_ERROR "provenance '${provenance}' is not 'rustc VERSION, flags -C opt-level=3 ..., sha256 ${sums}'")
endif()

# Every check passes, at every length.
step("listing the checks" 0 ${CHECK} --list-checks)
string(REGEX MATCHALL "[^\r\n]+" checks "${step_output}")
list(LENGTH checks count)
string(REPEAT " +pass" ${count} passed)
file(COPY ${library} DESTINATION ${WORK_DIR})
step("checking the plug-in" 0 ${CHECK} librust_plugin.so)
if(count EQUAL 0 OR NOT step_output MATCHES "\nrust:rust64${passed} +0\n"
   OR NOT step_output MATCHES "\n1 of 1 kernels pass")
  message(FATAL_ERROR "rust64 did not pass every check:\n${step_output}")
endif()
message(STATUS "${step_output}")

# A panic ends the process at the boundary.
step("cargo build --features planted-panic" 0 ${CARGO} build ${cargo_args} --features planted-panic)
file(MAKE_DIRECTORY ${WORK_DIR}/panics)
file(COPY ${library} DESTINATION ${WORK_DIR}/panics)
set(ENV{RUST_BACKTRACE} 0)
execute_process(COMMAND ${CHECK} --small-lengths --time-limit 10 --kernels panics_at_5
                        librust_plugin.so
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                WORKING_DIRECTORY ${WORK_DIR}/panics)
if(NOT rc EQUAL 1
   OR NOT out MATCHES "rust:panics_at_5, determinism: at length 5: crashed \\(SIGABRT\\), aborted \\(abort\\(\\), an uncaught C\\+\\+ exception or a Rust panic\\)"
   OR NOT out MATCHES "rust_plugin: kernel panics_at_5 panicked; aborting")
  message(FATAL_ERROR "a panic should be an abort that the checker names (exit status ${rc}):\n${out}")
endif()
