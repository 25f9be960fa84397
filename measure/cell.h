// The timed loops both programs measure through: N calls of one kernel between
// two clock readings. They live apart from either program so that each times
// its kernels the same way over state of its own (CellState): hashbench's
// cells write its globals (driver/program_cell.h), hashbench_cores's threads
// their slots. The report line that follows a cell is the program's own.
#ifndef HASHBENCH_MEASURE_CELL_H_
#define HASHBENCH_MEASURE_CELL_H_

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "kernel_table.h"
#include "kernels.h"

// What a cell keeps its timing in (a thread's slot, a program's globals): two
// clock readings, the counter and the sink, the block every call reads
// (`data()`) and the clock itself (the static `now()`). A digest kernel's
// cell also needs its digest buffer.
template <class State>
concept CellState = requires(State& state) {
  state.start_clock = State::now();
  state.end_clock = State::now();
  state.iteration_counter = std::uint32_t{0};
  state.iteration_counter += 1;
  {
    state.iteration_counter < std::uint32_t { 0 }
    } -> std::same_as<bool>;
  state.result_sink = std::uint32_t{0};
  { state.data() } -> std::same_as<const char*>;
};

template <class State>
concept DigestCellState = CellState<State> && requires(State& state) {
  { state.digest() } -> std::convertible_to<void*>;
};

// A kernel known only at run time, in the plug-in form (<hashbench/plugin.h>'s
// hashbench_hash_fn): data, length, seed, and the output it writes.
using PointerKernel = void (*)(const void* data, std::size_t length,
                               std::uint64_t seed, void* out);

// Times `calls` calls of `kernel` on state.data() with `length`. The kernels
// live in another library and are opaque here, so every call is made; the two
// stores into the state after each call are all the timed loop holds besides.
template <Kernel kernel, CellState State>
void time_calls(State& state, std::uint32_t length, std::uint32_t calls) {
  state.start_clock = State::now();
  state.iteration_counter = 0;
  for (std::uint32_t i = 1; i <= calls; ++i) {
    const std::uint32_t r = kernel(state.data(), length);
    state.result_sink = (r & 0x3FFFFFF) * 4;
    state.iteration_counter = i;
  }
  state.end_clock = State::now();
}

// The cell of a kernel with a digest: the same timing, with the state's digest
// in place of its sink, which it leaves as it was. The digest outlives the
// calls, so every call's output stays observable.
template <DigestKernel kernel, DigestCellState State>
void time_digest_calls(State& state, std::uint32_t length,
                       std::uint32_t calls) {
  state.start_clock = State::now();
  state.iteration_counter = 0;
  do {
    kernel(state.data(), length, state.digest());
    state.iteration_counter += 1;
  } while (state.iteration_counter < calls);
  state.end_clock = State::now();
}

// The cell of a kernel known only at run time, a plug-in's: `kernel`, called
// through its pointer with seed 0 and `out`, which the calls share and nothing
// clears. The pointer is the caller's, read before the first clock reading;
// each call is an indirect one, and the counter's store is all the timed loop
// holds besides.
template <CellState State>
void time_pointer_calls(State& state, PointerKernel kernel, void* out,
                        std::uint32_t length, std::uint32_t calls) {
  state.start_clock = State::now();
  state.iteration_counter = 0;
  do {
    kernel(state.data(), length, 0, out);
    state.iteration_counter += 1;
  } while (state.iteration_counter < calls);
  state.end_clock = State::now();
}

// The cell of kernel K of the kernel table: its form picks the timing, and the
// table's function is the one it calls directly.
template <std::size_t K, class State>
requires(writes_digest(KERNEL_TABLE[K])
             ? DigestCellState<State>
             : CellState<State>) void time_cell(State& state,
                                                std::uint32_t length,
                                                std::uint32_t calls) {
  constexpr KernelDef def = KERNEL_TABLE[K];
  if constexpr (writes_digest(def)) {
    time_digest_calls<digest_of(def)>(state, length, calls);
  } else {
    time_calls<kernel_of(def)>(state, length, calls);
  }
}

#endif  // HASHBENCH_MEASURE_CELL_H_
