// The two clocks the driver reads. Nothing else in hashbench touches a clock.
#ifndef HASHBENCH_DRIVER_CLOCK_H_
#define HASHBENCH_DRIVER_CLOCK_H_

#include <cstdint>

// Milliseconds since the process started, as a 32-bit signed count. Monotonic:
// it never runs backwards, whatever happens to the system time. It wraps after
// about 24 days.
std::int32_t elapsed_ms();

// end - start as 32-bit signed clock ticks, wrapping as the counter does.
inline std::int32_t ticks_between(std::int32_t start, std::int32_t end) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                   static_cast<std::uint32_t>(start));
}

// The processor's 64-bit time-stamp counter.
std::uint64_t read_tsc();

// The wall clock in whole seconds (the C library's time()).
std::int64_t wall_clock_seconds();

#endif  // HASHBENCH_DRIVER_CLOCK_H_
