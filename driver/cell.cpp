// The report line, and the XXH_256 cell.
#include "cell.h"

#include <cstdio>

#include "clock.h"
#include "driver.h"

std::int32_t start_clock;
std::int32_t end_clock;
std::uint32_t iteration_counter;
std::uint32_t result_sink;
double elapsed_clocks;
alignas(8) unsigned char digest_buffer[32];

namespace {

constexpr int MB_PER_CELL = 65536;  // every cell moves 64 GB

}  // namespace

float mb_per_clock(std::int32_t clocks) {
  // Single precision on purpose: 3 clocks give 21845.334, not the double's
  // 21845.333.
  return 65536.0f / static_cast<float>(clocks);
}

void report_cell(const char* label, int figure, const char* unit,
                 const char* verb) {
  elapsed_clocks = static_cast<double>(ticks_between(start_clock, end_clock));
  const auto clocks = static_cast<std::int32_t>(elapsed_clocks);
  std::printf("%s: (%d%s block); %dMB %s in %d clocks or %.3fMB per clock\n",
              label, figure, unit, MB_PER_CELL, verb, clocks,
              static_cast<double>(mb_per_clock(clocks)));
  std::fflush(stdout);
}
