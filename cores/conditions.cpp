/*
 * Compares the readings taken around a run to tell how much of the threads' time went elsewhere,
 * and works out the throughput while they all ran. Readings are paired by thread index. One thread
 * without a reading makes that figure unknown for the whole cell, but does not hide a disturbance
 * found by other means.
 */
#include "conditions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace {

// The stamps are unsigned, so a later reading below the earlier one would wrap to a huge time; it
// counts as 0.
double ns_between(std::uint64_t from, std::uint64_t to) {
  return to > from ? static_cast<double>(to - from) : 0.0;
}

}  // namespace

CellConditions conditions_of(const CellRun& run, const DisturbedWhen& when) {
  CellConditions c;
  const std::size_t threads = run.after.size();
  if (threads == 0 || run.before.size() != threads) return c;
  const double cell_ns = run.seconds() * 1e9;
  bool times_known = true;
  bool switches_known = true;
  double worst_delay = 0;
  double worst_steal = 0;
  std::uint64_t switches = 0;
  for (std::size_t i = 0; i < threads; ++i) {
    const ThreadConditions& before = run.before[i];
    const ThreadConditions& after = run.after[i];
    if (before.cpu != after.cpu) ++c.migrations;
    // Once false it stays false: a sum that lacks one thread's switches would look complete, so it
    // is dropped at the end.
    switches_known =
        switches_known && before.switches_known && after.switches_known;
    if (switches_known)
      switches += after.involuntary_switches - before.involuntary_switches;
    times_known = times_known && before.times_known && after.times_known;
    c.clock_ghz_before += run.clock_before_hz[i] * 1e-9;
    c.clock_ghz_after += run.clock_after_hz[i] * 1e-9;
    const double was = run.clock_before_hz[i];
    // A clock of 0 before the cell gives nothing to compare with. At a clock_change of 0.05, 4.0
    // GHz before allows 3.8 to 4.2 after.
    if (was > 0 &&
        std::fabs(run.clock_after_hz[i] - was) > when.clock_change * was)
      c.disturbed = true;
    if (!times_known) continue;
    const double own_ns =
        std::max(ns_between(run.release, run.after_stamps[i]), 1.0);
    const double delay = ns_between(before.delay_ns, after.delay_ns);
    const double ran = ns_between(before.run_ns, after.run_ns);
    // What neither running nor waiting explains. Of 1000 ns, 900 run and 60 delayed leave 40
    // stolen; delay and steal make 0.10 of the time, over a limit of 0.01.
    const double steal = std::max(0.0, own_ns - ran - delay);
    const double delay_share = delay / std::max(cell_ns, 1.0);
    // The test for -1 records the first thread's CPU even when its delay is 0.
    if (c.run_delay_cpu == -1 || delay_share > worst_delay) {
      worst_delay = delay_share;
      c.run_delay_cpu = after.cpu;
    }
    worst_steal = std::max(worst_steal, steal / own_ns);
    if ((delay + steal) / own_ns > when.share) c.disturbed = true;
  }
  c.clock_ghz_before /= static_cast<double>(threads);
  c.clock_ghz_after /= static_cast<double>(threads);
  if (c.migrations > 0) c.disturbed = true;
  if (times_known) {
    c.run_delay_share = worst_delay;
    c.steal_share = worst_steal;
  } else {
    // Earlier threads may have set a CPU before one without times turned up.
    c.run_delay_cpu = -1;
  }
  if (switches_known) c.involuntary_switches = switches;
  return c;
}

double concurrent_gb_per_s(const CellRun& run, double length) {
  if (run.calls_at_first_done.empty()) return 0;
  const double calls = std::accumulate(
      run.calls_at_first_done.begin(), run.calls_at_first_done.end(), 0.0,
      [](double sum, std::uint32_t count) {
        return sum + static_cast<double>(count);
      });
  // Bytes per nanosecond equal GB/s: 1000 calls of 64 bytes in 16000 ns make 4. The floor of 1 ns
  // avoids dividing by zero.
  return calls * length /
         std::max(ns_between(run.release, run.first_done), 1.0);
}
