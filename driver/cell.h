// The standard measurement cell, a template so that each cell calls its kernel
// directly.
#ifndef HASHBENCH_DRIVER_CELL_H_
#define HASHBENCH_DRIVER_CELL_H_

#include <cstdint>

#include "clock.h"
#include "driver.h"
#include "kernels.h"
#include "plan.h"

// Times `calls` calls of `kernel` on the pool start with `length`, then prints
// the report line. The kernels live in another library and are opaque here, so
// every call is made; the two global stores after each call are all the timed
// loop holds besides.
template <Kernel kernel>
void measure(const char* label, std::uint32_t length, std::uint32_t calls,
             int figure, const char* unit, const char* verb) {
  start_clock = elapsed_ms();
  iteration_counter = 0;
  for (std::uint32_t i = 1; i <= calls; ++i) {
    const std::uint32_t r = kernel(pool_start, length);
    result_sink = (r & 0x3FFFFFF) * 4;
    iteration_counter = i;
  }
  end_clock = elapsed_ms();
  report_cell(label, figure, unit, verb);
}

// The XXH_256 cell: the same timing, with the digest buffer in place of the
// result sink. The digest is a global, so every call's output stays observable.
inline void measure_xxh256(const char* label, std::uint32_t length,
                           std::uint32_t calls, int figure, const char* unit,
                           const char* verb) {
  start_clock = elapsed_ms();
  iteration_counter = 0;
  do {
    XXH_256(pool_start, length, digest_buffer);
    iteration_counter += 1;
  } while (iteration_counter < calls);
  end_clock = elapsed_ms();
  report_cell(label, figure, unit, verb);
}

#endif  // HASHBENCH_DRIVER_CELL_H_
