// The two halves of the companion's limits: limits.cpp times them and reports
// them alike on every target; each instruction set's asm loops
// (chains_x86_64.cpp, chains_aarch64.cpp) and the limits library's (the core
// clock's chain and the read loops, limits/machine_limits.h) are what it times.
#ifndef HASHBENCH_BENCH_LIMIT_LOOPS_H_
#define HASHBENCH_BENCH_LIMIT_LOOPS_H_

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kernel_constants.h"
#include "machine_limits.h"

// The chains start and multiply as the kernels do: OFFSET_BASIS, PRIME and
// XXH_MULTIPLIER come from the kernels' own constants.

// A word that a step takes in; any value will do.
inline constexpr std::uint32_t WORD = 0x9E3779B9;

// A chain-only loop: `rounds` rounds of a kernel's loop-carried chain.
using Chain = void (*)(std::uint64_t rounds);

// A chain beside a kernel's loads: `trips` trips of the chain's steps, each
// trip loading from a front stream at p and a back stream at q.
using ChainLoads = void (*)(const char* p, const char* q, std::uint64_t trips);

// Runs `chain` and reports it as the kernel would run if nothing but the chain
// held it back: `bytes_per_step` at the chain's steps per second, and the
// cycles a step takes.
void BM_Chain(benchmark::State& state, Chain chain, int steps_per_round,
              int bytes_per_step);

// Runs `loop` over a block of the benchmark's length: the front stream starts
// at the block's first byte, the back one at its middle, and the trips cover as
// much of the block as whole trips can (`bytes_per_trip` each). Bytes per
// second are the bytes the loads cover, as for the kernels; cycles per step as
// for BM_Chain.
void BM_ChainLoads(benchmark::State& state, ChainLoads loop, int bytes_per_trip,
                   int steps_per_trip);

// Times `reader` over the zero block at the benchmark's length. `usable` says
// whether this processor has the loop's instructions; null: every processor.
// limits.cpp registers it for every read loop of the limits library, as
// BM_Read/<loads>/<length>.
void BM_Read(benchmark::State& state, ReadLoop reader, bool (*usable)());

#endif  // HASHBENCH_BENCH_LIMIT_LOOPS_H_
