// hashbench's form of the cell: the globals its cells time into and the slot
// that names them. The timed loops are the shared ones (measure/cell.h); this
// file gives them hashbench's state, so that nothing below driver/ sees it.
#ifndef HASHBENCH_DRIVER_PROGRAM_CELL_H_
#define HASHBENCH_DRIVER_PROGRAM_CELL_H_

#include <cstdint>

#include "clock.h"

// Timing state of hashbench's cells, overwritten by each cell.
extern std::int32_t start_clock;
extern std::int32_t end_clock;
extern std::uint32_t iteration_counter;
extern std::uint32_t result_sink;
extern double elapsed_clocks;
// XXH_256's digest: zero at program start, never cleared.
extern unsigned char digest_buffer[32];
// Where every kernel call reads its block: 64-byte aligned, inside the pool
// (run.h).
extern char* pool_start;

// hashbench's slot for the shared cells: its members are references to the
// globals above, bound at compile time, so its cells store straight into the
// globals and hold no pointer. Its clock is the report's (clock.h).
struct ProgramCell {
  static constexpr std::int32_t& start_clock = ::start_clock;
  static constexpr std::int32_t& end_clock = ::end_clock;
  static constexpr std::uint32_t& iteration_counter = ::iteration_counter;
  static constexpr std::uint32_t& result_sink = ::result_sink;
  static const char* data() { return pool_start; }
  static unsigned char* digest() { return digest_buffer; }
  static std::int32_t now() { return elapsed_ms(); }
};
inline constexpr ProgramCell program_cell{};

#endif  // HASHBENCH_DRIVER_PROGRAM_CELL_H_
