/*
 * Works out how many calls each cell makes at a block length. plan_block fixes one timing target,
 * then measures the rate of each kernel's cell, and last the ceiling's, and hands each rate to
 * plan_of. The rate is measured under --bytes too, because seconds_alone is derived from it.
 */
#include "first_pass.h"

#include <algorithm>
#include <cmath>

#include "watchdog.h"

namespace {

// The first pass times a cell's calls for this long, at most; with --bytes it
// only feeds the estimate.
constexpr double kFirstPassSeconds = 0.02;
constexpr double kFirstPassSecondsForBytes = 0.005;

}  // namespace

// --seconds 0.5 gives 0.02, since a fifth of it would be 0.1; --seconds 0.05 gives 0.01.
double first_pass_target(const Options& options) {
  return options.bytes != 0 ? kFirstPassSecondsForBytes
                            : std::min(kFirstPassSeconds, options.seconds / 5);
}

double calls_per_second(CallTimer& timer, const BoundCell& cell,
                        std::uint32_t length, double target) {
  std::uint64_t calls = 1;
  for (;;) {
    const double seconds =
        timer.seconds(cell, length, static_cast<std::uint32_t>(calls));
    if (seconds >= target || calls >= kMostCalls / 8)
      return static_cast<double>(calls) / std::max(seconds, 1e-9);
    // Aims a fifth past the target: 0.01 s against a target of 0.02 grows the calls 2.4 times. The
    // cap of 8 matches the exit at kMostCalls / 8, so calls still fit 32 bits.
    const double grow =
        seconds > 0 ? std::clamp(1.2 * target / seconds, 2.0, 8.0) : 8.0;
    calls = static_cast<std::uint64_t>(static_cast<double>(calls) * grow);
  }
}

CellPlan plan_of(const Options& options, const BoundCell& cell,
                 std::uint32_t length, double per_second) {
  double calls = options.bytes != 0
                     ? std::ceil(static_cast<double>(options.bytes) /
                                 static_cast<double>(length))
                     : std::round(options.seconds * per_second);
  // Clamped as a double, before the cast to 32 bits, which could not hold a larger value.
  calls = std::clamp(calls, 1.0, static_cast<double>(kMostCalls));
  return {cell, static_cast<std::uint32_t>(calls), calls / per_second, {}};
}

BlockPlans plan_block(const Options& options,
                      const std::vector<ListedKernel>& kernels,
                      std::uint32_t length, CallTimer& timer) {
  const double target = first_pass_target(options);
  const auto plan = [&](const BoundCell& cell) {
    return plan_of(options, cell, length,
                   calls_per_second(timer, cell, length, target));
  };
  BlockPlans plans;
  for (const ListedKernel& kernel : kernels) {
    const GuardedCell guarded(kernel.full_name, target);
    plans.kernels.push_back(plan(cell_of(kernel)));
    plans.kernels.back().kernel = kernel.full_name;
  }
  plans.ceiling = plan({.cell = ceiling_cell});
  plans.ceiling.kernel = "the read ceiling";
  return plans;
}
