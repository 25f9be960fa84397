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

}  // namespace

double measure_core_hz() {
  using Clock = std::chrono::steady_clock;
  add_chain(WINDOW_ROUNDS);  // wake the core up to its running clock
  double best = 0;
  for (int i = 0; i < WINDOWS; ++i) {
    const auto start = Clock::now();
    const std::uint64_t adds = add_chain(WINDOW_ROUNDS);
    const std::chrono::duration<double> seconds = Clock::now() - start;
    const double hz = static_cast<double>(adds) / seconds.count();
    if (hz > best) best = hz;
  }
  return best;
}
