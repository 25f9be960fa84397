// The report line of a cell: the clocks its calls took and the MB per clock.
#include "report.h"

#include <cstdio>

#include "clock.h"
#include "program_cell.h"

namespace {

constexpr int MB_PER_CELL = 65536;  // every cell moves 64 GB

}  // namespace

float mb_per_clock(std::int32_t clocks) {
  // Single precision on purpose: 3 clocks give 21845.334, not the double's
  // 21845.333.
  return 65536.0f / static_cast<float>(clocks);
}

void report_cell(const KernelEntry& entry, const Block& block) {
  elapsed_clocks = static_cast<double>(ticks_between(start_clock, end_clock));
  const auto clocks = static_cast<std::int32_t>(elapsed_clocks);
  std::printf("%s: (%s block); %dMB %s in %d clocks or %.3fMB per clock\n",
              entry.label, block.name, MB_PER_CELL, entry.verb, clocks,
              static_cast<double>(mb_per_clock(clocks)));
  std::fflush(stdout);
}
