// The measurement cell's timing: N calls of one kernel between two clock
// readings. Both programs time through these templates; hashbench's cells keep
// their state in the globals below, hashbench_cores's threads in slots of their
// own. The report line that follows a cell is report.h's.
#ifndef HASHBENCH_DRIVER_CELL_H_
#define HASHBENCH_DRIVER_CELL_H_

#include <cstddef>
#include <cstdint>

#include "clock.h"
#include "kernels.h"
#include "plan.h"
#include "run.h"

// Timing state of hashbench's cells, overwritten by each cell.
extern std::int32_t start_clock;
extern std::int32_t end_clock;
extern std::uint32_t iteration_counter;
extern std::uint32_t result_sink;
extern double elapsed_clocks;
// XXH_256's digest: zero at program start, never cleared.
extern unsigned char digest_buffer[32];

// Where a cell keeps its two clock readings, its counter and its sink, what it
// reads and which clock it reads. A slot has the members `start_clock`,
// `end_clock`, `iteration_counter` and `result_sink`, the functions `data()`
// (the block every call reads) and `digest()` (XXH_256's digest buffer), and
// the static `now()`. ProgramCell names hashbench's globals: its members are
// references bound at compile time, so its cells store straight into the
// globals and hold no pointer.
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

// Times block.calls calls of `kernel` on slot.data() with block.length. The
// kernels live in another library and are opaque here, so every call is made;
// the two stores into the slot after each call are all the timed loop holds
// besides.
template <Kernel kernel, class Slot>
void time_calls(Slot& slot, const Block& block) {
  const std::uint32_t length = block.length;
  const std::uint32_t calls = block.calls;
  slot.start_clock = Slot::now();
  slot.iteration_counter = 0;
  for (std::uint32_t i = 1; i <= calls; ++i) {
    const std::uint32_t r = kernel(slot.data(), length);
    slot.result_sink = (r & 0x3FFFFFF) * 4;
    slot.iteration_counter = i;
  }
  slot.end_clock = Slot::now();
}

// The XXH_256 cell: the same timing, with the slot's digest in place of its
// sink, which it leaves as it was. The digest outlives the calls, so every
// call's output stays observable.
template <class Slot>
void time_digest_calls(Slot& slot, const Block& block) {
  const std::uint32_t length = block.length;
  const std::uint32_t calls = block.calls;
  slot.start_clock = Slot::now();
  slot.iteration_counter = 0;
  do {
    XXH_256(slot.data(), length, slot.digest());
    slot.iteration_counter += 1;
  } while (slot.iteration_counter < calls);
  slot.end_clock = Slot::now();
}

// The cell of the plan's kernel K (an index into KERNELS and KERNEL_TABLE):
// the entry picks the timing, and for a standard cell the kernel it calls
// directly.
template <std::size_t K, class Slot>
void time_cell(Slot& slot, const Block& block) {
  constexpr KernelEntry entry = KERNELS[K];
  if constexpr (entry.cell == Cell::kDigest) {
    time_digest_calls(slot, block);
  } else {
    time_calls<entry.kernel>(slot, block);
  }
}

#endif  // HASHBENCH_DRIVER_CELL_H_
