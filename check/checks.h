// The checks hashbench_check runs on a kernel, as one table: a row per check,
// in the order of the printed table's columns. Each check runs in a child
// process and tells its parent what it found in the lines of protocol.h.
//
// Every input comes from a fixed seed, and the cases run in order: length, then
// offset, then byte, so the first failure found is the smallest case.
#ifndef HASHBENCH_CHECK_CHECKS_H_
#define HASHBENCH_CHECK_CHECKS_H_

#include <hashbench/plugin.h>

#include <cstddef>
#include <span>
#include <string>

#include "protocol.h"

// The lengths: the full set, or a small one for the tests' planted faults.
struct Plan {
  bool small = false;
};

// What a check's function is given, in the child process.
struct CheckCall {
  const hashbench_kernel* kernel = nullptr;
  std::size_t index = 0;  // the row's place in the table, part of every seed
  int process = 0;        // 1 in the check's second process
  Plan plan;
};
// Runs the check and writes its lines; returns the child's exit code.
using CheckFunction = int (*)(const CheckCall& call);

// Where a fault is the check's finding rather than a crash, against the region
// [lo, hi) the check watches (the crash line's LO and HI).
enum class Watched {
  kNothing,  // every fault is a crash
  kBeside,   // the page before the region or the page after it
  kPastEnd,  // the page after it
  kInside,   // the region itself
};
// The finding's text for a fault where the check watches.
using FindingText = std::string (*)(const Crash& crash);

struct CheckRow {
  const char* name;  // the column's
  CheckFunction run;
  Watched watched = Watched::kNothing;
  FindingText finding = nullptr;  // set when something is watched
  bool read_loops = true;         // applies to a read loop
  bool seeded_only = false;       // applies to a seeded kernel only
  // When set, the check runs again in a second process (process 1) that
  // changes this, and the fingerprints of both must agree.
  const char* second_process = nullptr;
  // A failure leaves the kernel's remaining checks not judged (as a crash and
  // a time-out always do).
  bool failure_stops = false;
};

// The checks, in the order of the columns.
std::span<const CheckRow> check_table();

// Whether the check applies to the kernel: the content checks do not apply to
// a read loop, the seed check only to a seeded kernel.
bool applies(const CheckRow& row, const hashbench_kernel& kernel);

#endif  // HASHBENCH_CHECK_CHECKS_H_
