// hashbench_cores's cells: the program's cells (driver/cell.h) over a thread's
// slot, one per kernel of the table and one for the read ceiling, picked at run
// time while each keeps its kernel as a direct call. This folder has no timed
// loop of its own.
#ifndef HASHBENCH_CORES_CELLS_H_
#define HASHBENCH_CORES_CELLS_H_

#include <array>

#include "kernel_table.h"
#include "plan.h"
#include "slot.h"

// A cell over a slot: block.calls calls on slot.data(), timed into the slot.
using SlotCell = void (*)(ThreadSlot& slot, const Block& block);

// KERNEL_CELLS[K] is kernel K's cell (K as in KERNEL_TABLE and KERNELS).
extern const std::array<SlotCell, KERNEL_COUNT> KERNEL_CELLS;

// The cell of the widest read loop the processor runs (the limits library's
// read_widest), timed as the kernels are.
void ceiling_cell(ThreadSlot& slot, const Block& block);

// `block` with `calls` in place of its own call count: the block of a cell of
// hashbench_cores, whose calls are worked out per kernel.
constexpr Block with_calls(const Block& block, std::uint32_t calls) {
  Block b = block;
  b.calls = calls;
  return b;
}

#endif  // HASHBENCH_CORES_CELLS_H_
