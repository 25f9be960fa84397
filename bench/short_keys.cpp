// hashbench_micro's short keys: the ten kernels and four peers on keys of 1 to
// 256 bytes, the lengths a hash table's keys have, in cycles per hash.
//
// Each function is timed two ways:
//
//   - Latency: each call's key starts at the block's start plus the last hash
//     and-ed with a mask that is zero but unknown to the compiler, so a call
//     cannot begin its loads before the call before it has returned. The time
//     of a call is then everything from its first load to its result, plus
//     the and and the add (2 cycles) that make the next address.
//   - Throughput: the same calls with nothing linking them, so the core
//     overlaps as many as its window holds.
//
// and at two kinds of length:
//
//   - The sweep (BM_ShortSweep/<function>/<way>): lengths 1 to 64 one by one,
//     then 96, 128, 192 and 256, each for CALLS calls in a row and timed on
//     its own. One benchmark holds the whole sweep and reports a counter per
//     length, "L001" to "L256", so a run registers two benchmarks per
//     function, not 136.
//   - Random lengths (BM_ShortRandom/<function>/<way>/<longest>): a fixed
//     sequence of RANDOM_CALLS lengths uniform in 1..32 or 1..128 from a
//     fixed seed, the same for every function and every run. A branch on the
//     length then goes one way or the other as it would in a table, and the
//     predictor cannot learn it. Counter "cycles/hash".
//
// Every key is read from the start of the program's zero block, 64-byte
// aligned, as the kernels are timed at the program's block lengths. Cycles
// are at the core clock measured before the run (context "core_hz"). With
// repetitions, each counter's best round is its "min" statistic.
//
// The kernels are called through a pointer, as the peers are: each peer is a
// wrapper that returns the low 32 bits of its result, and XXH_256 one that
// returns the first word of its digest (which goes through memory, as its
// interface has it).
//
// Kernels of the plug-in interface (<hashbench/plugin.h>) are called through
// their hashbench_hash_fn with a seed of 0 that the compiler cannot see and
// one 16-byte aligned `out`, never cleared; a latency chain goes through the
// first word of `out`. The ten are timed that way too, as builtin:NAME (their
// descriptors, plugin/builtin.cpp), beside any --plugin's kernels: at 8-byte
// keys the call is much of the time.
#include "short_keys.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "bench.h"
#include "guard.h"
#include "kernel_table.h"
#include "kernels.h"

namespace {

// Calls in a row at each length of the sweep, timed together.
constexpr int CALLS = 512;

// Key lengths are read from memory, lengths[i * stride] for call i: a stride
// of 0 repeats one length, and the fixed and the random lengths then run the
// same loop.
using Length = std::uint16_t;

// The sweep's lengths: 1 to 64 one by one, then four longer keys.
constexpr int SWEEP_LENGTHS = 68;
constexpr std::array<Length, SWEEP_LENGTHS> sweep_lengths() {
  std::array<Length, SWEEP_LENGTHS> lengths{};
  for (Length i = 0; i < 64; ++i) lengths[i] = i + 1;
  lengths[64] = 96;
  lengths[65] = 128;
  lengths[66] = 192;
  lengths[67] = 256;
  return lengths;
}
constexpr std::array<Length, SWEEP_LENGTHS> SWEEP = sweep_lengths();

// Calls of one round of random lengths (8 KB of lengths, a quarter of L1), and
// the sequences' seed.
constexpr int RANDOM_CALLS = 4096;
constexpr std::uint32_t SEED = 20261222;

// ---- The functions ----------------------------------------------------------

// XXH_256's digest, as in the program a global.
alignas(8) unsigned char digest[32];

// The digest kernel called as a kernel is: the first word of its digest.
template <DigestKernel digest_kernel>
std::uint32_t first_word(const char* p, std::uint32_t length) {
  digest_kernel(p, length, digest);
  std::uint32_t word;
  std::memcpy(&word, digest, sizeof word);
  return word;
}

// A peer called as a kernel is: the length widened, the low 32 bits of the
// result kept.
template <Peer peer>
std::uint32_t low_word(const char* p, std::uint32_t length) {
  return static_cast<std::uint32_t>(peer(p, length));
}

struct Function {
  const char* name;
  Kernel hash;
};

// Kernel K of the kernel table as a Function.
template <std::size_t K>
constexpr Function kernel_function() {
  constexpr KernelDef def = KERNEL_TABLE[K];
  if constexpr (writes_digest(def))
    return {def.name, first_word<digest_of(def)>};
  else
    return {def.name, kernel_of(def)};
}

// The kernels in the table's order, then the peers.
template <std::size_t... K>
constexpr auto all_functions(std::index_sequence<K...> /*order*/) {
  return std::array<Function, sizeof...(K) + 4>{
      kernel_function<K>()...,
      Function{"XXH3_64bits", low_word<peer_xxh3>},
      Function{"XXH64", low_word<peer_xxh64>},
      Function{"zlib_crc32", low_word<peer_zlib_crc32>},
      Function{"boost_crc_K2", low_word<peer_boost_crc>},
  };
}
constexpr auto FUNCTIONS =
    all_functions(std::make_index_sequence<KERNEL_COUNT>());

// ---- The two ways -----------------------------------------------------------

enum class Way { kLatency, kThroughput };

// A value the compiler must have computed, kept in a register: unlike
// benchmark::DoNotOptimize it makes GCC store nothing.
inline void keep(std::uint32_t h) { asm volatile("" : : "r"(h)); }

// Hashes `count` keys, each starting where the last hash says (the mask is
// zero).
void latency_calls(Kernel hash, const Length* lengths, int stride, int count,
                   std::uintptr_t mask) {
  std::uint32_t h = 0;
  for (int i = 0; i < count; ++i)
    h = hash(zero_block + (h & mask), lengths[i * stride]);
  keep(h);
}

// Hashes `count` keys, none waiting for another.
void throughput_calls(Kernel hash, const Length* lengths, int stride,
                      int count) {
  for (int i = 0; i < count; ++i) keep(hash(zero_block, lengths[i * stride]));
}

void calls(Way way, Kernel hash, const Length* lengths, int stride, int count,
           std::uintptr_t mask) {
  if (way == Way::kLatency)
    latency_calls(hash, lengths, stride, count, mask);
  else
    throughput_calls(hash, lengths, stride, count);
}

// The plug-in interface's `out`, as in hashbench_cores's slots.
alignas(16) unsigned char out[64];

// The same two ways through a plug-in kernel's pointer; the seed is the mask,
// zero and unknown to the compiler.
void latency_calls(hashbench_hash_fn hash, const Length* lengths, int stride,
                   int count, std::uintptr_t mask) {
  std::uint32_t h = 0;
  for (int i = 0; i < count; ++i) {
    hash(zero_block + (h & mask), lengths[i * stride], mask, out);
    std::memcpy(&h, out, sizeof h);
  }
  keep(h);
}

void throughput_calls(hashbench_hash_fn hash, const Length* lengths, int stride,
                      int count, std::uintptr_t seed) {
  for (int i = 0; i < count; ++i)
    hash(zero_block, lengths[i * stride], seed, out);
}

void calls(Way way, hashbench_hash_fn hash, const Length* lengths, int stride,
           int count, std::uintptr_t mask) {
  if (way == Way::kLatency)
    latency_calls(hash, lengths, stride, count, mask);
  else
    throughput_calls(hash, lengths, stride, count, mask);
}

// A number the compiler cannot see: the stride and the mask.
int hidden(int value) {
  asm volatile("" : "+r"(value));
  return value;
}

// ---- The benchmarks ---------------------------------------------------------

template <class Hash>
void BM_ShortSweep(benchmark::State& state, Hash hash, Way way) {
  const auto mask = static_cast<std::uintptr_t>(hidden(0));
  const int stride = hidden(0);
  std::array<double, SWEEP_LENGTHS> seconds{};
  for (auto _ : state) {
    for (int k = 0; k < SWEEP_LENGTHS; ++k) {
      const auto start = Clock::now();
      calls(way, hash, &SWEEP[k], stride, CALLS, mask);
      seconds[k] += seconds_since(start);
    }
  }
  const double hashes = static_cast<double>(state.iterations()) * CALLS;
  for (int k = 0; k < SWEEP_LENGTHS; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "L%03u", unsigned{SWEEP[k]});
    state.counters[name] = seconds[k] * core_hz / hashes;
  }
}

template <class Hash>
void BM_ShortRandom(benchmark::State& state, Hash hash, Way way) {
  const auto longest = static_cast<std::uint32_t>(state.range(0));
  std::mt19937 rng(SEED + longest);
  std::array<Length, RANDOM_CALLS> lengths;
  // 2^32 is a multiple of both ranges, so the remainder is uniform.
  for (Length& length : lengths)
    length = static_cast<Length>(1 + rng() % longest);
  const auto mask = static_cast<std::uintptr_t>(hidden(0));
  const int stride = hidden(1);
  const auto start = Clock::now();
  for (auto _ : state)
    calls(way, hash, lengths.data(), stride, RANDOM_CALLS, mask);
  const double seconds = seconds_since(start);
  state.counters["cycles/hash"] =
      seconds * core_hz /
      (static_cast<double>(state.iterations()) * RANDOM_CALLS);
}

constexpr struct {
  Way way;
  const char* name;
} WAYS[] = {{Way::kLatency, "latency"}, {Way::kThroughput, "throughput"}};

template <class Hash>
void register_function(const std::string& name, Hash hash) {
  for (const auto& w : WAYS) {
    const std::string suffix = name + "/" + w.name;
    benchmark::RegisterBenchmark(("BM_ShortSweep/" + suffix).c_str(),
                                 BM_ShortSweep<Hash>, hash, w.way)
        ->Apply(best_round);
    benchmark::RegisterBenchmark(("BM_ShortRandom/" + suffix).c_str(),
                                 BM_ShortRandom<Hash>, hash, w.way)
        ->Apply(best_round)
        ->Arg(32)
        ->Arg(128);
  }
}

// What one run of a benchmark takes at most, as Google Benchmark grows its
// iterations to its minimum time: its estimate for the guard.
double g_run_seconds = 1;

// `bm` under the guard over foreign code: a crash or a hang in the kernel
// names it, the benchmark and the one core.
void guarded(benchmark::State& state,
             void (*bm)(benchmark::State&, hashbench_hash_fn, Way),
             hashbench_hash_fn hash, Way way, const std::string& subject) {
  guard_enter(subject, g_run_seconds);
  bm(state, hash, way);
  guard_leave();
}

// A pointer kernel's benchmarks, named as register_function names them, each
// under the guard.
void register_guarded(const std::string& name, hashbench_hash_fn hash) {
  for (const auto& w : WAYS) {
    const std::string suffix = name + "/" + w.name;
    const auto subject = [&](const std::string& benchmark) {
      return name + " in " + benchmark + "/" + suffix + " on 1 core";
    };
    benchmark::RegisterBenchmark(("BM_ShortSweep/" + suffix).c_str(), guarded,
                                 BM_ShortSweep<hashbench_hash_fn>, hash, w.way,
                                 subject("BM_ShortSweep"))
        ->Apply(best_round);
    benchmark::RegisterBenchmark(("BM_ShortRandom/" + suffix).c_str(), guarded,
                                 BM_ShortRandom<hashbench_hash_fn>, hash, w.way,
                                 subject("BM_ShortRandom"))
        ->Apply(best_round)
        ->Arg(32)
        ->Arg(128);
  }
}

bool register_short_keys() {
  for (const Function& f : FUNCTIONS) register_function(f.name, f.hash);
  return true;
}

// Registered before main() runs, as the BENCHMARK macros register theirs.
[[maybe_unused]] const bool registered = register_short_keys();

}  // namespace

void set_run_estimate(double seconds) { g_run_seconds = seconds; }

void register_pointer_short_keys(const std::vector<std::string>& names,
                                 const std::vector<hashbench_hash_fn>& hashes) {
  for (std::size_t i = 0; i < names.size(); ++i)
    register_guarded(names[i], hashes[i]);
}
