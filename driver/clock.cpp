// Platform clocks.
//
// The report's unit is the millisecond of elapsed time. On Linux the C
// library's clock() counts processor time in microseconds, so the millisecond
// clock is taken from std::chrono::steady_clock instead, counted from the
// process's start.
//
// The counter behind read_tsc() is the x86-64 time-stamp counter, or on aarch64
// the generic timer's virtual count (CNTVCT_EL0). The generic timer runs at a
// fixed rate of its own (CNTFRQ_EL0, tens of MHz to 1 GHz by vendor), not at
// the core clock, so there Info2 gives that rate.
#include "clock.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#elif !defined(__aarch64__)
#error "read_tsc() knows the x86-64 time-stamp counter and the aarch64 timer"
#endif

#include <chrono>
#include <ctime>

namespace {

// Taken during static initialisation, before main() runs.
const std::chrono::steady_clock::time_point process_start =
    std::chrono::steady_clock::now();

}  // namespace

std::int32_t elapsed_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - process_start);
  // Wrap as the 32-bit tick count it stands for rather than overflow.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms.count()));
}

// RDTSC is not serialising: the reading may be taken a few dozen cycles before
// or after the instructions around it retire. The calibration window is two
// seconds long, so that does not show in its MHz figure.
#if defined(__x86_64__)
std::uint64_t read_tsc() { return __rdtsc(); }
#else
// Without the ISB the timer may be read before the instructions ahead of it
// have finished, as RDTSC may be.
std::uint64_t read_tsc() {
  std::uint64_t ticks;
  asm volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(ticks) : : "memory");
  return ticks;
}
#endif

std::int64_t wall_clock_seconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}
