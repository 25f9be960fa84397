// What every benchmark of the companion shares, and main() sets up: the block
// they read, the measured core clock, and how each reports its rates and best
// round (bench.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench.h"

// Null until main() points it at its zeroed block; benchmarks registered before main() read it
// only once they run.
const char* zero_block;
double core_hz;

namespace {

// `v` must not be empty: min_element would return end(), which cannot be dereferenced.
double minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double maximum(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

}  // namespace

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void set_rates(benchmark::State& state, std::int64_t bytes, double seconds) {
  const auto total =
      static_cast<double>(state.iterations()) * static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
  // Bytes over elapsed core cycles: 1000 iterations of 16384 bytes in 1 ms at 4 GHz give 16384000
  // / 4000000 = 4.096. main() must have set core_hz by then.
  state.counters["B/cycle"] = total / (seconds * core_hz);
}

ThreadConditions conditions_now() { return read_thread_conditions(); }

void set_conditions(benchmark::State& state, const ThreadConditions& before,
                    double seconds) {
  const ThreadConditions after = read_thread_conditions();
  // The factor 1e-7 is 1e-9 (ns to s) times 100 (percent): 5000000 ns of delay in 0.5 s gives 1.
  if (before.times_known && after.times_known && seconds > 0)
    state.counters["run_delay_pct"] =
        static_cast<double>(after.delay_ns - before.delay_ns) * 1e-7 / seconds;
  // Compares the two end points only, so a thread that moved and came back reports 0.
  state.counters["migrations"] = before.cpu != after.cpu ? 1 : 0;
}

void best_round(benchmark::internal::Benchmark* b) {
  b->UseRealTime();
  b->ComputeStatistics("min", minimum);
  b->ComputeStatistics("max", maximum);
}

void block_lengths(benchmark::internal::Benchmark* b) {
  best_round(b);
  // main() allocates BLOCK_64M zero bytes, so a longer length here would read past the block.
  b->Arg(BLOCK_16K)->Arg(BLOCK_128K)->Arg(BLOCK_2M)->Arg(BLOCK_64M);
}
