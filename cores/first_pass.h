// The first pass: how many calls each cell makes. With --seconds a cell makes
// the calls one core makes alone in that time, so the pass times each cell on
// one thread first; with --bytes the calls follow from the length, and the
// timing only feeds the estimate. The timing goes through a seam (CallTimer),
// so that a test hands it a fake clock and waits for nothing.
#ifndef HASHBENCH_CORES_FIRST_PASS_H_
#define HASHBENCH_CORES_FIRST_PASS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cells.h"
#include "kernel_list.h"
#include "options.h"

// What one cell of a kernel (or the ceiling) does at a block length.
struct CellPlan {
  BoundCell bound;
  std::uint32_t calls = 0;
  double seconds_alone = 0;  // what the calls take one core, alone
  std::string kernel;        // its full name, as a crash's line names it
};

// The seconds that `calls` calls of `cell` with `length` take one core alone.
class CallTimer {
 public:
  virtual ~CallTimer() = default;
  virtual double seconds(const BoundCell& cell, std::uint32_t length,
                         std::uint32_t calls) = 0;
};

// The most calls a cell makes; a thread's counter holds no more.
inline constexpr std::uint64_t kMostCalls = 0xFFFFFFFF;

// How long the pass times a cell at most: calls grow until they take this.
double first_pass_target(const Options& options);

// Calls per second of `cell` with `length`: calls grow from one until they
// take `target` seconds (or reach kMostCalls / 8).
double calls_per_second(CallTimer& timer, const BoundCell& cell,
                        std::uint32_t length, double target);

// A cell's calls at `per_second`: --bytes' worth in whole calls of `length`,
// or --seconds' worth; at least one and at most kMostCalls.
CellPlan plan_of(const Options& options, const BoundCell& cell,
                 std::uint32_t length, double per_second);

// A block length's plans: each of `kernels`' cells in its order (cell_of),
// then the read ceiling's.
struct BlockPlans {
  std::vector<CellPlan> kernels;
  CellPlan ceiling;
};
BlockPlans plan_block(const Options& options,
                      const std::vector<ListedKernel>& kernels,
                      std::uint32_t length, CallTimer& timer);

#endif  // HASHBENCH_CORES_FIRST_PASS_H_
