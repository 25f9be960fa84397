// The core clock, measured: rounds of 64 dependent one-cycle integer adds,
// timed against the steady clock. The loop counter runs beside the chain, so a
// round takes 64 cycles whatever the processor's width.
#include <chrono>
#include <cstdint>

#include "machine_limits.h"

namespace {

// Rounds per window: about 8.4 million cycles, a few milliseconds.
constexpr std::uint64_t WINDOW_ROUNDS = 1 << 17;
// The fastest window counts: a slow one was shared with another process.
constexpr int WINDOWS = 15;
// The short probe's windows: about 0.3 ms each at 3.5 GHz, five of them.
constexpr std::uint64_t SHORT_ROUNDS = 1 << 14;
constexpr int SHORT_WINDOWS = 5;

// The fastest of `windows` windows of `rounds` rounds, in cycles per second,
// after one window that wakes the core up to its running clock.
double fastest_window_hz(std::uint64_t rounds, int windows) {
  using Clock = std::chrono::steady_clock;
  add_chain(rounds);
  double best = 0;
  for (int i = 0; i < windows; ++i) {
    const auto start = Clock::now();
    const std::uint64_t adds = add_chain(rounds);
    const std::chrono::duration<double> seconds = Clock::now() - start;
    const double hz = static_cast<double>(adds) / seconds.count();
    if (hz > best) best = hz;
  }
  return best;
}

}  // namespace

double measure_core_hz() { return fastest_window_hz(WINDOW_ROUNDS, WINDOWS); }

double measure_core_hz_quickly() {
  return fastest_window_hz(SHORT_ROUNDS, SHORT_WINDOWS);
}
