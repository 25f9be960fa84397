// What the companion's sources share: the block every measurement reads, the
// measured core clock and the way each benchmark reports its rates
// (rates.cpp), the peers, and what each target adds (target_*.cpp).
#ifndef HASHBENCH_BENCH_BENCH_H_
#define HASHBENCH_BENCH_BENCH_H_

#include <benchmark/benchmark.h>
#include <xxhash.h>
#include <zlib.h>

#include <boost/crc.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels.h"
#include "machine_limits.h"
#include "plan.h"
#include "thread_conditions.h"

// The program's four block lengths, 16 KB to 64 MB, as the run plan has them.
inline constexpr std::int64_t BLOCK_16K = block_named("16KB").length;
inline constexpr std::int64_t BLOCK_128K = block_named("128KB").length;
inline constexpr std::int64_t BLOCK_2M = block_named("2MB").length;
inline constexpr std::int64_t BLOCK_64M = block_named("64MB").length;

// The block every kernel, peer and read loop is given: BLOCK_64M zero bytes,
// 64-byte aligned, the same start for every call and every length, as the
// program's pool start. Set up by main() before the run.
extern const char* zero_block;

// Core cycles per second, from the limits library's measure_core_hz() (timed
// against the steady clock, the benchmark's own); set by main() before the run.
extern double core_hz;

// Whether the upper halves of the vector registers are in use (XINUSE bit 2,
// read with XGETBV where the processor can); false where that cannot be known.
bool upper_state_dirty();

// Clears the upper halves of the vector registers (VZEROUPPER) where the
// processor has them. Code that leaves them dirty slows every later SSE2 loop
// on some processors.
void clear_upper_state();

// A peer: another library's function of a byte range, timed beside the kernels.
using Peer = std::uint64_t (*)(const char*, std::size_t);

// The kernel's CRC in Boost.CRC: polynomial 0x20044009, init and xorout all
// ones, reflected in and out. zlib's crc32() is another CRC (polynomial
// 0x04C11DB7); it is among the peers for its speed.
using BoostCrcK2 =
    boost::crc_optimal<32, 0x20044009, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;

// The peers every target has. Inline, so that a wrapper around one calls the
// library itself.
inline std::uint64_t peer_zlib_crc32(const char* p, std::size_t length) {
  return crc32(0L, reinterpret_cast<const Bytef*>(p),
               static_cast<uInt>(length));
}

inline std::uint64_t peer_boost_crc(const char* p, std::size_t length) {
  BoostCrcK2 crc;
  crc.process_bytes(p, length);
  return crc.checksum();
}

inline std::uint64_t peer_xxh3(const char* p, std::size_t length) {
  return XXH3_64bits(p, length);
}

inline std::uint64_t peer_xxh64(const char* p, std::size_t length) {
  return XXH64(p, length, 0);
}

struct TargetPeer {
  const char* name;  // the benchmark's name after its family's
  Peer peer;
};

// The peers only this target has: XXH3's dispatched entry point on x86-64,
// none on aarch64.
std::span<const TargetPeer> target_peers();

// Adds what the run's context says about this target's processor (on x86-64,
// whether it has AVX2).
void add_target_context();

// The clock the benchmark library times real time with. A benchmark cannot read
// the library's timer, so it reads this one around its loop for the B/cycle
// counter; the two differ by the library's own start and stop, a few
// microseconds.
using Clock = std::chrono::steady_clock;

// Seconds from `start` to now.
double seconds_since(Clock::time_point start);

// The calling thread's hold on its CPU, read just before a benchmark's loop
// (platform/thread_conditions.h).
ThreadConditions conditions_now();

// The thread's hold on its CPU over the loop, from `before` to now, as two
// counters: "run_delay_pct", the time it was runnable but waited for a CPU,
// in percent of the loop's `seconds` (left out where the system keeps no run
// delay), and "migrations", 1 if it ended on another CPU than it began on.
void set_conditions(benchmark::State& state, const ThreadConditions& before,
                    double seconds);

// Reports `bytes` per iteration as bytes per second and, over the `seconds` the
// loop took, as bytes per core cycle ("B/cycle").
void set_rates(benchmark::State& state, std::int64_t bytes, double seconds);

// The common settings: wall-clock time (the clock the core clock is measured
// against) and the best round beside the median, as statistics "min" and "max".
// The best round is the "min" row's time and the "max" row's rates.
void best_round(benchmark::internal::Benchmark* b);

// best_round() and the four block lengths as arguments.
void block_lengths(benchmark::internal::Benchmark* b);

#endif  // HASHBENCH_BENCH_BENCH_H_
