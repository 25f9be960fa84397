// The limits the kernels' figures are held against, measured in the same run:
// the core clock, each kernel's dependency-chain bound and the read ceiling of
// each block length.
//
// The machine has no performance counters to read, so every limit is a loop
// timed like the kernels:
//
//   - Core clock: rounds of 64 dependent one-cycle integer adds. Each add
//     waits for the one before, so a round takes 64 cycles whatever the
//     processor's width; the loop counter runs beside the chain.
//   - Chain bounds: the loop-carried chain of a kernel's step and nothing else:
//     no loads from the block, no loop-invariant work. The word a step takes
//     in is a register that never changes, which leaves the latencies on the
//     chain as they are. A chain's bound in bytes per second is its steps per
//     second times the bytes the kernel takes in per step.
//   - The SSE2 chain with loads (x86-64 only): the same chain beside the SSE2
//     kernels' own loads from the block, to show what the loads cost it.
//   - Read ceilings: the block read front to back with 4-, 8-, 16-, 32- and
//     64-byte loads and nothing else, as one stream and as two (the block's
//     halves side by side, as the kernels with front and back streams read
//     it). The 32-bit loop is what the scalar kernels' plain loads can reach;
//     the widest loop the processor runs (AVX-512, else AVX2) is the most it
//     reads in a cycle. The AVX2 and AVX-512 loops run only where the
//     processor has them. Beyond L1 the block's memory level sets the
//     ceilings.
//
// All of them are asm, one file per instruction set, so that they are the same
// loops whichever compiler builds them and none can be folded: the chains in
// this folder's chains_x86_64.cpp and chains_aarch64.cpp, the core clock's
// chain and the read loops in the limits library (limits/), which
// hashbench_cores runs too. Each loop starts on a 64-byte boundary:
// on this machine a hot loop that straddles one can run up to twice as slow,
// and a limit must not depend on where a build puts it.
//
// Which chain and which ceiling bound a kernel is set out in
// docs/performance.md; tools/perf_table.py applies it to a run's JSON.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench.h"
#include "limit_loops.h"

namespace {

// The core clock as a benchmark of its own, so that a run shows how steady it
// stayed: "cycles" per second.
void BM_CoreClock(benchmark::State& state) {
  constexpr std::uint64_t rounds = 1024;
  for (auto _ : state) {
    std::uint64_t adds = add_chain(rounds);
    benchmark::DoNotOptimize(adds);
  }
  state.counters["cycles"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * rounds * ADDS_PER_ROUND,
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CoreClock)->Apply(best_round);

// The cycles a chain's step took, from the steps the loop made in `seconds`.
void set_cycles_per_step(benchmark::State& state, double seconds,
                         double steps_per_iteration) {
  const double steps =
      static_cast<double>(state.iterations()) * steps_per_iteration;
  state.counters["cycles/step"] = seconds * core_hz / steps;
}

}  // namespace

void BM_Chain(benchmark::State& state, Chain chain, int steps_per_round,
              int bytes_per_step) {
  constexpr std::uint64_t rounds = 1024;
  const auto start = Clock::now();
  for (auto _ : state) chain(rounds);
  const double seconds = seconds_since(start);
  set_rates(
      state,
      static_cast<std::int64_t>(rounds) * steps_per_round * bytes_per_step,
      seconds);
  set_cycles_per_step(state, seconds,
                      static_cast<double>(rounds) * steps_per_round);
}

void BM_ChainLoads(benchmark::State& state, ChainLoads loop, int bytes_per_trip,
                   int steps_per_trip) {
  const auto length = static_cast<std::uint64_t>(state.range(0));
  const std::uint64_t trips = length / bytes_per_trip;
  const auto start = Clock::now();
  for (auto _ : state) loop(zero_block, zero_block + length / 2, trips);
  const double seconds = seconds_since(start);
  set_rates(state, static_cast<std::int64_t>(trips * bytes_per_trip), seconds);
  set_cycles_per_step(state, seconds,
                      static_cast<double>(trips) * steps_per_trip);
}

void BM_Read(benchmark::State& state, ReadLoop reader, bool (*usable)()) {
  if (usable != nullptr && !usable()) {
    state.SkipWithError("this processor lacks the loop's instructions");
    return;
  }
  const auto length = static_cast<std::uint32_t>(state.range(0));
  const auto start = Clock::now();
  for (auto _ : state) {
    std::uint32_t result = reader(zero_block, length);
    benchmark::DoNotOptimize(result);
  }
  set_rates(state, state.range(0), seconds_since(start));
}

namespace {

// BM_Read/<loads>/<length> for every read loop of this target, narrowest
// first, before main() runs.
const bool read_ceilings_registered = [] {
  for (const ReadLoopDef& loop : read_loops()) {
    const std::string name = std::string("BM_Read/") + loop.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_Read, loop.loop, loop.usable)
        ->Apply(block_lengths);
  }
  return true;
}();

}  // namespace
