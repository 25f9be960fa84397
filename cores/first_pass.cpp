/*
 * Turns the time or byte budget into a number of calls for each cell. plan_block measures the
 * speed of every chosen kernel and of the read ceiling through the CallTimer, and plan_of turns
 * each speed into calls and an estimated time.
 */
#include "first_pass.h"

#include <algorithm>
#include <cmath>

namespace {

// The first pass times a cell's calls for this long, at most; with --bytes it
// only feeds the estimate.
constexpr double kFirstPassSeconds = 0.02;
constexpr double kFirstPassSecondsForBytes = 0.005;

}  // namespace

double first_pass_target(const Options& options) {
  // A fifth of a short --seconds is used: 0.05 gives 0.01, while 1 is held to 0.02.
  return options.bytes != 0 ? kFirstPassSecondsForBytes
                            : std::min(kFirstPassSeconds, options.seconds / 5);
}

double calls_per_second(CallTimer& timer, SlotCell cell, hashbench_hash_fn hash,
                        const Block& block, double target) {
  std::uint64_t calls = 1;
  for (;;) {
    const double seconds =
        timer.seconds(cell, hash, block, static_cast<std::uint32_t>(calls));
    // Stopping at an eighth of kMostCalls keeps the next count within 32 bits, as growth is at
    // most eightfold. The floor of 1e-9 avoids dividing by zero.
    if (seconds >= target || calls >= kMostCalls / 8)
      return static_cast<double>(calls) / std::max(seconds, 1e-9);
    // Aims a fifth past the target: 0.01 s measured against 0.02 s gives a factor of 2.4.
    const double grow =
        seconds > 0 ? std::clamp(1.2 * target / seconds, 2.0, 8.0) : 8.0;
    calls = static_cast<std::uint64_t>(static_cast<double>(calls) * grow);
  }
}

CellPlan plan_of(const Options& options, SlotCell cell, const Block& block,
                 double per_second) {
  double calls = options.bytes != 0
                     ? std::ceil(static_cast<double>(options.bytes) /
                                 static_cast<double>(block.length))
                     : std::round(options.seconds * per_second);
  // Clamped before the cast to 32 bits. With --bytes, 1000 bytes in blocks of 300 make 4 calls.
  calls = std::clamp(calls, 1.0, static_cast<double>(kMostCalls));
  return {cell, static_cast<std::uint32_t>(calls), calls / per_second};
}

BlockPlans plan_block(const Options& options, const Block& block,
                      CallTimer& timer) {
  const double target = first_pass_target(options);
  const auto plan = [&](SlotCell cell, hashbench_hash_fn hash) {
    CellPlan p = plan_of(options, cell, block,
                         calls_per_second(timer, cell, hash, block, target));
    p.hash = hash;
    return p;
  };
  BlockPlans plans;
  for (const std::size_t k : options.kernels) {
    const LoadedKernel* loaded = plugin_kernel(options, k);
    plans.kernels.push_back(loaded != nullptr
                                ? plan(pointer_cell, loaded->kernel.hash)
                                : plan(KERNEL_CELLS[k], nullptr));
  }
  plans.ceiling = plan(ceiling_cell, nullptr);
  return plans;
}
