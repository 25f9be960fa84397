/*
 * Instantiates the shared timing cells for a thread's slot and picks the one that fits a kernel.
 * Table kernels are reached through an array indexed by their table position, and any other kernel
 * through pointer_cell.
 */
#include "cells.h"

#include <cstddef>
#include <utility>

#include "cell.h"
#include "machine_limits.h"

// A thread's slot keeps everything each of the shared cells needs.
static_assert(DigestCellState<ThreadSlot>);

namespace {

// The pack expands in index order, so entry K times kernel K.
template <std::size_t... K>
constexpr std::array<SlotCell, sizeof...(K)> kernel_cells(
    std::index_sequence<K...> /*order*/) {
  return {&time_cell<K, ThreadSlot>...};
}

}  // namespace

const std::array<SlotCell, KERNEL_COUNT> KERNEL_CELLS =
    kernel_cells(std::make_index_sequence<KERNEL_COUNT>());

void ceiling_cell(ThreadSlot& slot, std::uint32_t length, std::uint32_t calls) {
  time_calls<read_widest>(slot, length, calls);
}

void pointer_cell(ThreadSlot& slot, std::uint32_t length, std::uint32_t calls) {
  time_pointer_calls(slot, slot.hash_fn, slot.out_bytes, length, calls);
}

// With pointer_cell, the caller must copy `hash` into the slot's hash_fn before running it; a
// table cell leaves `hash` null.
BoundCell cell_of(const ListedKernel& kernel) {
  if (kernel.in_table()) return {.cell = KERNEL_CELLS[kernel.table_index]};
  return {.cell = pointer_cell, .hash = kernel.descriptor.hash};
}
