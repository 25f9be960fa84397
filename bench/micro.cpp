// hashbench_micro: the ten kernels, and their peers from other libraries, under
// Google Benchmark.
//
// Every kernel is timed on the block the program gives it: zero bytes, 64-byte
// aligned, the same start for every call, at the four lengths 16 KB, 128 KB,
// 2 MB and 64 MB. At 16 KB each kernel is also timed on random bytes, to show
// that no figure depends on the content. Each benchmark reports bytes per
// second and bytes per core cycle; the limits the figures are held against
// (core clock, dependency-chain bounds, read ceilings) are measured in the same
// run by limits.cpp.
//
// The machine may be shared, and a round can then run up to twice as slow.
// Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true and read the best round: the
// "min" statistic's time, the "max" one's rates.
//
// Peers: zlib's crc32(), Boost.CRC with the kernel's CRC parameters (byte-wise,
// so slow), XXH3_64bits (plain, and on x86-64 dispatched too) and XXH64. On
// x86-64 library code may leave the upper halves of the vector registers dirty
// (xxHash's dispatched AVX2 path does), and on some processors every later
// SSE2 loop then runs slower. So each peer clears them once its timed loop is
// done, which keeps a randomly interleaved run safe, and BM_SuvelleAfterPeer
// times FNV1A_Suvelle right after one peer call with nothing cleared and says
// whether the peer left them dirty (aarch64 has no such halves: there it is
// never dirty). In a run in registration order the peers also come after the
// kernels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "agree.h"
#include "bench.h"
#include "fatal_signals.h"
#include "files.h"
#include "guard.h"
#include "kernel_list.h"
#include "kernel_table.h"
#include "kernels.h"
#include "library.h"
#include "short_keys.h"

namespace {

// The two contents a kernel is timed on.
enum class Data { kZero, kRandom };

// BLOCK_16K random bytes from a fixed seed, 64-byte aligned; set up by main().
const char* random_block;

// XXH_256's digest: a global, as in the program, so every call's output is
// observable.
alignas(8) unsigned char digest[32];

const char* block_for(Data data) {
  return data == Data::kZero ? zero_block : random_block;
}

// ---- The kernels ------------------------------------------------------------

void BM_Kernel(benchmark::State& state, Kernel kernel, Data data) {
  const auto length = static_cast<std::uint32_t>(state.range(0));
  const char* p = block_for(data);
  const ThreadConditions before = conditions_now();
  const auto start = Clock::now();
  for (auto _ : state) {
    std::uint32_t result = kernel(p, length);
    benchmark::DoNotOptimize(result);
  }
  const double seconds = seconds_since(start);
  set_rates(state, length, seconds);
  set_conditions(state, before, seconds);
}

void BM_Digest(benchmark::State& state, DigestKernel kernel, Data data) {
  const auto length = static_cast<std::uint64_t>(state.range(0));
  const char* p = block_for(data);
  const ThreadConditions before = conditions_now();
  const auto start = Clock::now();
  for (auto _ : state) {
    kernel(p, length, digest);
    benchmark::DoNotOptimize(digest);
  }
  const double seconds = seconds_since(start);
  set_rates(state, state.range(0), seconds);
  set_conditions(state, before, seconds);
}

void only_16k(benchmark::internal::Benchmark* b) {
  best_round(b);
  b->Arg(BLOCK_16K);
}

// Every kernel of the table at the four lengths, in the program's order within
// a block, then each again on random bytes at 16 KB. Named as BENCHMARK_CAPTURE
// would name them ("BM_Kernel/FNV1A_Talvane/16384"), and registered here,
// before the peers below, so that a run in registration order times the
// kernels first.
bool register_kernels() {
  const struct {
    Data data;
    const char* suffix;
    void (*apply)(benchmark::internal::Benchmark*);
  } contents[] = {{Data::kZero, "", block_lengths},
                  {Data::kRandom, "_random", only_16k}};
  for (const auto& c : contents)
    for (const KernelDef& def : KERNEL_TABLE) {
      const std::string name = std::string(def.name) + c.suffix;
      if (writes_digest(def))
        benchmark::RegisterBenchmark(("BM_XXH256/" + name).c_str(), BM_Digest,
                                     digest_of(def), c.data)
            ->Apply(c.apply);
      else
        benchmark::RegisterBenchmark(("BM_Kernel/" + name).c_str(), BM_Kernel,
                                     kernel_of(def), c.data)
            ->Apply(c.apply);
    }
  return true;
}
[[maybe_unused]] const bool kernels_registered = register_kernels();

// ---- The peers --------------------------------------------------------------

// Registers `bm` for each of the target's own peers, named as BENCHMARK_CAPTURE
// would name it in `family`, in the place of this call among the others.
bool register_target_peers(const char* family,
                           void (*bm)(benchmark::State&, Peer),
                           void (*apply)(benchmark::internal::Benchmark*)) {
  for (const TargetPeer& p : target_peers()) {
    const std::string name = std::string(family) + "/" + p.name;
    benchmark::RegisterBenchmark(name.c_str(), bm, p.peer)->Apply(apply);
  }
  return true;
}

void BM_Peer(benchmark::State& state, Peer peer) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const ThreadConditions before = conditions_now();
  const auto start = Clock::now();
  for (auto _ : state) {
    std::uint64_t result = peer(zero_block, length);
    benchmark::DoNotOptimize(result);
  }
  const double seconds = seconds_since(start);
  clear_upper_state();
  set_rates(state, state.range(0), seconds);
  set_conditions(state, before, seconds);
}

BENCHMARK_CAPTURE(BM_Peer, zlib_crc32, peer_zlib_crc32)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Peer, boost_crc_K2, peer_boost_crc)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Peer, XXH3_64bits, peer_xxh3)->Apply(block_lengths);
[[maybe_unused]] const bool peers_registered =
    register_target_peers("BM_Peer", BM_Peer, block_lengths);
BENCHMARK_CAPTURE(BM_Peer, XXH64, peer_xxh64)->Apply(block_lengths);

// FNV1A_Suvelle right after one call of `peer`, with the vector registers as
// the peer left them. "upper_dirty" is 1 if the peer left their upper halves in
// use; the time is as BM_Kernel/FNV1A_Suvelle/16384's unless this processor
// pays for that.
void BM_SuvelleAfterPeer(benchmark::State& state, Peer peer) {
  const auto length = static_cast<std::uint32_t>(state.range(0));
  clear_upper_state();
  std::uint64_t before = peer(zero_block, length);
  benchmark::DoNotOptimize(before);
  const bool dirty = upper_state_dirty();
  const auto start = Clock::now();
  for (auto _ : state) {
    std::uint32_t result = FNV1A_Suvelle(zero_block, length);
    benchmark::DoNotOptimize(result);
  }
  const double seconds = seconds_since(start);
  clear_upper_state();
  set_rates(state, length, seconds);
  state.counters["upper_dirty"] = dirty ? 1 : 0;
}

BENCHMARK_CAPTURE(BM_SuvelleAfterPeer, XXH3_64bits, peer_xxh3)->Apply(only_16k);
[[maybe_unused]] const bool after_peers_registered =
    register_target_peers("BM_SuvelleAfterPeer", BM_SuvelleAfterPeer, only_16k);
BENCHMARK_CAPTURE(BM_SuvelleAfterPeer, XXH64, peer_xxh64)->Apply(only_16k);

// ---- Set-up -----------------------------------------------------------------

// 64-byte-aligned storage that lives as long as the process; the first byte of
// the allocation is never the start, as in the program.
char* aligned_block(std::size_t length) {
  void* allocation = std::malloc(length + 128);
  if (allocation == nullptr) {
    std::fputs("hashbench_micro: out of memory\n", stderr);
    std::exit(1);
  }
  const auto address = reinterpret_cast<std::uintptr_t>(allocation);
  return static_cast<char*>(allocation) + (64 - address % 64);
}

}  // namespace

// Takes every --plugin [LABEL=]PATH (or --plugin=...), --allow-different and
// --cell-timeout S out of argv, for Google Benchmark parses the rest, and
// loads the plug-ins after the ten's descriptors. False, with the one line, on
// a refusal.
namespace {

bool allow_different = false;  // time a pair whose kernels differ anyway

// --cell-timeout S (or --cell-timeout=S) at argv[i]: the hang limit of one
// benchmark's run, in seconds; i moves past its value.
bool take_cell_timeout(int argc, char** argv, int& i, std::string& error) {
  const std::string arg = argv[i];
  std::string value;
  if (arg.starts_with("--cell-timeout=")) {
    value = arg.substr(15);
  } else if (i + 1 < argc) {
    value = argv[++i];
  } else {
    error = "--cell-timeout needs a value";
    return false;
  }
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !(seconds > 0 && seconds <= 86400)) {
    error = "--cell-timeout: '" + value +
            "' is not a number of seconds above 0 and at most 86400";
    return false;
  }
  guard_time_limit(seconds);
  return true;
}

bool load_kernels(int& argc, char** argv, KernelList& kernels,
                  std::string& error) {
  if (!add_builtin_descriptors(kernels, error)) return false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string plugin;
    if (arg == "--allow-different") {
      allow_different = true;
      continue;
    }
    if (arg == "--cell-timeout" || arg.starts_with("--cell-timeout=")) {
      if (!take_cell_timeout(argc, argv, i, error)) return false;
      continue;
    }
    if (arg == "--plugin") {
      if (i + 1 == argc) {
        error = "--plugin needs a value";
        return false;
      }
      plugin = argv[++i];
    } else if (arg.starts_with("--plugin=")) {
      plugin = arg.substr(9);
    } else {
      argv[kept++] = argv[i];
      continue;
    }
    guard_enter("the plug-in " + plugin + " as it loaded", 0);
    const bool added = add_plugin(kernels, plugin, error);
    guard_leave();
    if (!added) return false;
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

// --benchmark_out=FILE: the file is written beside itself, under a name of
// this process's, and put in place once every benchmark is done, so that a
// run that crashes leaves FILE as it was (the guard removes the temporary
// file). Returns FILE, or empty if not given.
std::string g_out_temporary;
std::string g_out_flag;

std::string write_out_beside(int argc, char** argv) {
  constexpr std::string_view kFlag = "--benchmark_out=";
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kFlag) || arg.size() == kFlag.size()) continue;
    out = arg.substr(kFlag.size());
    g_out_temporary = out + "." + std::to_string(process_id()) + ".tmp";
    g_out_flag = std::string(kFlag) + g_out_temporary;
    argv[i] = g_out_flag.data();
  }
  if (!out.empty()) {
    guard_files(g_out_temporary, "", nullptr);
    guard_kept("", false);
  }
  return out;
}

// A benchmark's run as the guard estimates it: Google Benchmark grows its
// iterations until a run takes --benchmark_min_time (0.5 s by default), so
// twice that, and at least a second; a count of iterations ("100x") says
// nothing of the time.
double run_estimate(int argc, char** argv) {
  constexpr std::string_view kFlag = "--benchmark_min_time=";
  double seconds = 0.5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kFlag) || arg.ends_with("x")) continue;
    seconds =
        std::strtod(std::string(arg.substr(kFlag.size())).c_str(), nullptr);
  }
  return std::max(1.0, 2 * seconds);
}

StopAsked stop_asked() {
  const int status = noted_stop_status();
  return {status, status == 143 ? "terminated (SIGTERM)" : "interrupted"};
}

bool put_out_in_place(const std::string& out) {
  std::string why;
  if (replace_file(g_out_temporary, out, why)) return true;
  std::remove(g_out_temporary.c_str());
  std::fprintf(stderr, "hashbench_micro: cannot put %s in place: %s\n",
               out.c_str(), why.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // On Windows, this program started again to open a plug-in on trial.
  if (const int status = plugin_os::answer_trial_open(); status >= 0)
    return status;
  // Before any plug-in is loaded: a crash in its init is named too. Ctrl-C
  // and SIGTERM end the run through the watchdog, which removes the
  // temporary --benchmark_out file.
  note_stop_signals();
  guard_foreign_code("hashbench_micro", stop_asked);
  KernelList kernels;
  std::string error;
  if (!load_kernels(argc, argv, kernels, error)) {
    std::fprintf(stderr, "hashbench_micro: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> names;
  std::vector<hashbench_hash_fn> hashes;
  for (const ListedKernel& k : kernels.kernels) {
    names.push_back(k.full_name);
    hashes.push_back(k.descriptor.hash);
  }
  register_pointer_short_keys(names, hashes);
  const std::string out = write_out_beside(argc, argv);
  set_run_estimate(run_estimate(argc, argv));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The kernels of one NAME under two labels compute one function, or
  // nothing is timed (--help has been answered by now).
  const PairCheck pairs = pair_check(
      kernels.kernels,
      [](const ListedKernel& kernel, std::size_t length, std::uint64_t seed) {
        guard_enter(kernel.full_name + " in the pair check at length " +
                        std::to_string(length) + ", seed " + seed_hex(seed),
                    1);
      });
  guard_leave();
  if (!pairs.first.empty() && !allow_different) {
    std::fprintf(stderr,
                 "hashbench_micro: %s: not timed (--allow-different times "
                 "them anyway)\n",
                 pairs.first.c_str());
    return 2;
  }
  const bool paired = std::any_of(pairs.agrees.begin(), pairs.agrees.end(),
                                  [](int agrees) { return agrees >= 0; });

  // Touch every page now, so that no page fault lands in a timed loop.
  char* zeros = aligned_block(BLOCK_64M);
  std::memset(zeros, 0, BLOCK_64M);
  zero_block = zeros;
  char* random = aligned_block(BLOCK_16K);
  std::mt19937 rng(20240229);
  for (std::int64_t i = 0; i < BLOCK_16K; ++i)
    random[i] = static_cast<char>(rng() & 0xFF);
  random_block = random;
  build_crc_tables();

  core_hz = measure_core_hz();
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", core_hz);
  benchmark::AddCustomContext("core_hz", text);
  std::snprintf(text, sizeof text, "%.3f GHz", core_hz / 1e9);
  benchmark::AddCustomContext("core_clock", text);
  add_target_context();
  // 1 when every pair agrees, 0 when one differs, empty without pairs.
  benchmark::AddCustomContext("pair_agrees", !paired               ? ""
                                             : pairs.first.empty() ? "1"
                                                                   : "0");
  if (!pairs.first.empty())
    std::fprintf(stderr,
                 "hashbench_micro: %s: timed anyway (--allow-different)\n",
                 pairs.first.c_str());

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  guard_disarm();
  if (!out.empty() && !put_out_in_place(out)) return 1;
  return 0;
}
