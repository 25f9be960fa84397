// Platform clocks.
//
// The report's unit is the millisecond of elapsed time. On Linux the C
// library's clock() counts processor time in microseconds, so the millisecond
// clock is taken from std::chrono::steady_clock instead, counted from the
// process's start.
#include "clock.h"

#include <x86intrin.h>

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
std::uint64_t read_tsc() { return __rdtsc(); }

std::int64_t wall_clock_seconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}
