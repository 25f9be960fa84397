// The report line that follows each of hashbench's cells.
#ifndef HASHBENCH_DRIVER_REPORT_H_
#define HASHBENCH_DRIVER_REPORT_H_

#include <cstdint>

#include "plan.h"

// 65536 MB over `clocks`, as a single-precision quotient (0 clocks give
// infinity).
float mb_per_clock(std::int32_t clocks);

// Works out the clocks between start_clock and end_clock and prints the line
// "<label>: (<block name> block); 65536MB <verb> in <clocks> clocks or
// <mb>MB per clock", then flushes it.
void report_cell(const KernelEntry& entry, const Block& block);

#endif  // HASHBENCH_DRIVER_REPORT_H_
