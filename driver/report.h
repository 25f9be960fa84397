// The report line that follows each of hashbench's cells.
#ifndef HASHBENCH_DRIVER_REPORT_H_
#define HASHBENCH_DRIVER_REPORT_H_

#include <cstdint>
#include <string_view>

#include "plan.h"

// The line printed before each block's cells: a printf format whose arguments
// are the block's figure and the GB a cell moves (which only the first one
// prints).
struct BlockHeader {
  const char* block;  // the block's name
  const char* format;
};
inline constexpr BlockHeader BLOCK_HEADERS[] = {
    {"64MB", "\nFetching/Hashing a %dMB block 1024 times i.e. %dGB ...\n"},
    {"2MB", "\nFetching/Hashing a %dMB block 32*1024 times ...\n"},
    {"128KB", "\nFetching/Hashing a %dKB block 512*1024 times ...\n"},
    {"16KB", "\nFetching/Hashing a %dKB block 4*1024*1024 times ...\n"},
};

// The header format of `block`; null for a block the run plan does not have.
constexpr const char* block_header(const Block& block) {
  for (const BlockHeader& header : BLOCK_HEADERS)
    if (std::string_view(header.block) == block.name) return header.format;
  return nullptr;
}
static_assert(
    [] {
      for (const Block& block : BLOCKS)
        if (block_header(block) == nullptr) return false;
      return true;
    }(),
    "every block of the plan has its header line");

// 65536 MB over `clocks`, as a single-precision quotient (0 clocks give
// infinity).
float mb_per_clock(std::int32_t clocks);

// Works out the clocks between start_clock and end_clock and prints the line
// "<label>: (<block name> block); 65536MB <verb> in <clocks> clocks or
// <mb>MB per clock", then flushes it.
void report_cell(const KernelEntry& entry, const Block& block);

#endif  // HASHBENCH_DRIVER_REPORT_H_
