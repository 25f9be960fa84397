// hashbench_cores's cells: the shared cells (measure/cell.h) over a thread's
// slot, one per kernel of the table and one for the read ceiling, picked at run
// time while each keeps its kernel as a direct call; and the one cell of every
// other kernel (a plug-in's), whose call goes through the slot's pointer. This
// folder has no timed loop of its own.
#ifndef HASHBENCH_CORES_CELLS_H_
#define HASHBENCH_CORES_CELLS_H_

#include <hashbench/plugin.h>

#include <array>
#include <cstdint>

#include "kernel_list.h"
#include "kernel_table.h"
#include "slot.h"

// A cell over a slot: `calls` calls on slot.data() with `length`, timed into
// the slot.
using SlotCell = void (*)(ThreadSlot& slot, std::uint32_t length,
                          std::uint32_t calls);

// KERNEL_CELLS[K] is kernel K's cell (K as in KERNEL_TABLE and KERNELS).
extern const std::array<SlotCell, KERNEL_COUNT> KERNEL_CELLS;

// The cell of the widest read loop the processor runs (the limits library's
// read_widest), timed as the kernels are.
void ceiling_cell(ThreadSlot& slot, std::uint32_t length, std::uint32_t calls);

// The cell of a kernel called through its pointer: calls of the slot's
// function (measure/cell.h's time_pointer_calls).
void pointer_cell(ThreadSlot& slot, std::uint32_t length, std::uint32_t calls);

// A cell with what it calls: a table kernel's cell or the ceiling's, which call
// their kernels directly (no `hash`), or pointer_cell with the function its
// slot is given before the cell runs.
struct BoundCell {
  SlotCell cell = nullptr;
  hashbench_hash_fn hash = nullptr;
};

// The cell of `kernel`: its table cell for one of the ten under its bare name,
// pointer_cell with its function for any other.
BoundCell cell_of(const ListedKernel& kernel);

#endif  // HASHBENCH_CORES_CELLS_H_
