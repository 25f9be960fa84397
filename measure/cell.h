// The timed loops both programs measure through: N calls of one kernel between
// two clock readings. They live apart from either program so that each times
// its kernels the same way over state of its own: hashbench's cells write its
// globals (driver/program_cell.h), hashbench_cores's threads their slots. The
// report line that follows a cell is the program's own.
#ifndef HASHBENCH_MEASURE_CELL_H_
#define HASHBENCH_MEASURE_CELL_H_

#include <cstddef>
#include <cstdint>

#include "kernel_table.h"
#include "kernels.h"

// A slot is where a cell keeps its two clock readings, its counter and its
// sink, what it reads and which clock it reads: it has the members
// `start_clock`, `end_clock`, `iteration_counter` and `result_sink`, the
// functions `data()` (the block every call reads) and `digest()` (the digest
// buffer), and the static `now()`.

// Times `calls` calls of `kernel` on slot.data() with `length`. The kernels
// live in another library and are opaque here, so every call is made; the two
// stores into the slot after each call are all the timed loop holds besides.
template <Kernel kernel, class Slot>
void time_calls(Slot& slot, std::uint32_t length, std::uint32_t calls) {
  slot.start_clock = Slot::now();
  slot.iteration_counter = 0;
  for (std::uint32_t i = 1; i <= calls; ++i) {
    const std::uint32_t r = kernel(slot.data(), length);
    slot.result_sink = (r & 0x3FFFFFF) * 4;
    slot.iteration_counter = i;
  }
  slot.end_clock = Slot::now();
}

// The cell of a kernel with a digest: the same timing, with the slot's digest
// in place of its sink, which it leaves as it was. The digest outlives the
// calls, so every call's output stays observable.
template <DigestKernel kernel, class Slot>
void time_digest_calls(Slot& slot, std::uint32_t length, std::uint32_t calls) {
  slot.start_clock = Slot::now();
  slot.iteration_counter = 0;
  do {
    kernel(slot.data(), length, slot.digest());
    slot.iteration_counter += 1;
  } while (slot.iteration_counter < calls);
  slot.end_clock = Slot::now();
}

// The cell of a kernel known only at run time, a plug-in's
// (<hashbench/plugin.h>): the slot's `hash()`, called through its pointer with
// seed 0 and the slot's `out()`, which the calls share and nothing clears. The
// pointer is read once, before the first clock reading; each call is an
// indirect one, and the counter's store is all the timed loop holds besides.
template <class Slot>
void time_pointer_calls(Slot& slot, std::uint32_t length, std::uint32_t calls) {
  const auto hash = slot.hash();
  slot.start_clock = Slot::now();
  slot.iteration_counter = 0;
  do {
    hash(slot.data(), length, 0, slot.out());
    slot.iteration_counter += 1;
  } while (slot.iteration_counter < calls);
  slot.end_clock = Slot::now();
}

// The cell of kernel K of the kernel table: its form picks the timing, and the
// table's function is the one it calls directly.
template <std::size_t K, class Slot>
void time_cell(Slot& slot, std::uint32_t length, std::uint32_t calls) {
  constexpr KernelDef def = KERNEL_TABLE[K];
  if constexpr (writes_digest(def)) {
    time_digest_calls<digest_of(def)>(slot, length, calls);
  } else {
    time_calls<kernel_of(def)>(slot, length, calls);
  }
}

#endif  // HASHBENCH_MEASURE_CELL_H_
