// --blocks levels: the blocks sized from the caches, for machines handed in as
// figures; a machine that reports no caches; and every repeat's GB/s in the
// rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "both_writers.h"
#include "chosen_kernels.h"
#include "cores_standins.h"
#include "levels.h"
#include "options.h"
#include "output.h"
#include "placement.h"
#include "run_cores.h"
#include "sweep.h"
#include "topology.h"

namespace {

constexpr std::uint32_t kKB = 1024, kMB = kKB * kKB;
constexpr std::size_t kPage = 16384;

// A machine of `cores` cores, one PU each: an L1d of `l1d` per core, an L2 of
// `l2` shared by `per_l2` cores, an L3 of `l3` (0: none) shared by `per_l3`.
struct Machine {
  std::vector<Pu> pus;
  std::vector<PuCaches> caches;
};
Machine machine(int cores, std::uint64_t l1d, std::uint64_t l2, int per_l2,
                std::uint64_t l3, int per_l3) {
  Machine m;
  for (int cpu = 0; cpu < cores; ++cpu) {
    m.pus.push_back({cpu, cpu, l3 != 0 ? cpu / per_l3 : -1, 0});
    m.caches.push_back({cpu,
                        {l1d, cpu},
                        {l2, cpu / per_l2},
                        {l3, l3 != 0 ? cpu / per_l3 : -1}});
  }
  return m;
}

struct LevelsCase {
  const char* machine;
  Machine m;
  std::vector<int> sizes;
  // memory, L3, L2, L1 as far as the machine has them: each size's bytes.
  std::vector<SweepBlock> blocks;
  std::vector<std::string> notes;
};

std::vector<std::uint32_t> each(std::size_t n, std::uint32_t bytes) {
  return std::vector<std::uint32_t>(n, bytes);
}

const LevelsCase LEVELS_CASES[] = {
    {"32 KB L1d, 1 MB L2, one 32 MB L3 for 8 cores",
     machine(8, 32 * kKB, kMB, 1, 32 * kMB, 8),
     {1, 2, 4, 8},
     {{"memory", each(4, 128 * kMB)},
      {"L3", {16 * kMB, 8 * kMB, 4 * kMB, 2 * kMB}},
      {"L2", each(4, 512 * kKB)},
      {"L1", each(4, 16 * kKB)}},
     {}},
    // Threads spread over the two L3s: the second thread has one of its own,
    // and memory follows the largest instance, not the total.
    {"two 32 MB L3s of 4 cores each",
     machine(8, 48 * kKB, kMB, 1, 32 * kMB, 4),
     {1, 2, 4, 8},
     {{"memory", each(4, 128 * kMB)},
      {"L3", {16 * kMB, 16 * kMB, 8 * kMB, 4 * kMB}},
      {"L2", each(4, 512 * kKB)},
      {"L1", each(4, 24 * kKB)}},
     {}},
    // 16 MB / 8 = 2 MB is twice the L2 block: left out, as below it.
    {"2 MB L2, one 32 MB L3 for 16 cores",
     machine(16, 32 * kKB, 2 * kMB, 1, 32 * kMB, 16),
     {1, 4, 8, 16},
     {{"memory", each(4, 128 * kMB)},
      {"L3", {16 * kMB, 4 * kMB, 0, 0}},
      {"L2", each(4, kMB)},
      {"L1", each(4, 16 * kKB)}},
     {"L3 left out on 8 threads: its block, 2 MB a thread, would be at most "
      "twice the L2 block (1 MB)",
      "L3 left out on 16 threads: its block, 1 MB a thread, would be at most "
      "twice the L2 block (1 MB)"}},
    // An L2 for each cluster of 4, no L3; 3 threads on one L2 round down.
    {"no L3, a 1 MB L2 for 4 cores",
     machine(4, 64 * kKB, kMB, 4, 0, 1),
     {1, 2, 3, 4},
     {{"memory", each(4, 64 * kMB)},
      {"L2", {512 * kKB, 256 * kKB, 174592, 128 * kKB}},
      {"L1", each(4, 32 * kKB)}},
     {"no L3 reported: no L3 rows"}},
    // Memory in whole pages, and under 4 GB.
    {"an L3 of 32 MB and 1 KB",
     machine(1, 32 * kKB, kMB, 1, 32 * kMB + kKB, 1),
     {1},
     {{"memory", {128 * kMB}},
      {"L3", {16 * kMB + 512}},
      {"L2", {512 * kKB}},
      {"L1", {16 * kKB}}},
     {}},
    {"one 1.5 GB L3",
     machine(2, 32 * kKB, kMB, 1, 1536 * kMB, 2),
     {1, 2},
     {{"memory",
       each(2, static_cast<std::uint32_t>((std::uint64_t{4} << 30) - kPage))},
      {"L3", {768 * kMB, 384 * kMB}},
      {"L2", each(2, 512 * kKB)},
      {"L1", each(2, 16 * kKB)}},
     {}},
};

TEST(Levels, BlocksFromTheCaches) {
  for (const LevelsCase& c : LEVELS_CASES) {
    const Levels levels =
        cache_levels(c.m.caches, thread_order(c.m.pus, false), c.sizes, kPage);
    EXPECT_EQ(levels.error, "") << c.machine;
    ASSERT_EQ(levels.blocks.size(), c.blocks.size()) << c.machine;
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
      EXPECT_STREQ(levels.blocks[b].name, c.blocks[b].name) << c.machine;
      EXPECT_EQ(levels.blocks[b].bytes, c.blocks[b].bytes)
          << c.machine << ", " << c.blocks[b].name;
      for (const std::uint32_t bytes : levels.blocks[b].bytes)
        EXPECT_EQ(bytes % kLevelRound, 0u) << c.machine;
    }
    EXPECT_EQ(levels.notes, c.notes) << c.machine;
  }
}

std::vector<PuCaches> no_caches(const Topology& topology) {
  std::vector<PuCaches> none;
  for (const Pu& pu : topology.pus()) none.push_back({pu.cpu, {}, {}, {}});
  return none;
}

// A machine that reports no cache: one line and exit 1, before any kernel
// runs; the fixed blocks still run.
TEST(Levels, NoCacheSizesIsOneLineAndExitOne) {
  const auto saved = cache_figures;
  cache_figures = no_caches;
  forget_thread_calls();
  std::ostringstream out, err;
  const int status =
      run_cores({"--blocks", "levels", "--cores", "1", "--kernels",
                 "FNV1A_Talvane", "--bytes", "16K", "--format", "csv"},
                out, err);
  const bool ran = !thread_calls().empty();
  std::ostringstream fixed_out, fixed_err;
  const int fixed =
      run_cores({"--blocks", "16KB", "--cores", "1", "--kernels",
                 "FNV1A_Talvane", "--bytes", "16K", "--format", "csv"},
                fixed_out, fixed_err);
  cache_figures = saved;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "hashbench_cores: --blocks levels: the system reports no cache "
            "sizes for these CPUs (as some virtual machines and containers "
            "do), so there is nothing to size the blocks from; the fixed "
            "blocks (--blocks 64MB,...) need none\n");
  EXPECT_FALSE(ran) << "a kernel ran";
  EXPECT_EQ(fixed, 0) << fixed_err.str();
}

// The median run and every run's GB/s as they came.
TEST(Repeats, EveryRunKeptInRunOrder) {
  std::vector<Figures> runs(4);
  const double gb[] = {7, 3, 9, 5};
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i].gb_per_s = gb[i];
  const Measured m = median_of(runs);
  EXPECT_EQ(m.runs, (std::vector<double>{7, 3, 9, 5}));
  EXPECT_EQ(m.median.gb_per_s, 5);  // the lower of the middle two
  EXPECT_EQ(m.gb_min, 3);
  EXPECT_EQ(m.gb_max, 9);
}

// The sixth call of a stand-in after it is armed sleeps: with one call a run,
// that is the third run's timed call.
int calls_to_go = 0;
void slow_sixth_call() {
  if (--calls_to_go == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  else
    before_next_call(slow_sixth_call);
}

// --repeat 3 on one core, one call a run, the third run held back: the row's
// runs are three, the third the slowest, the median the row's GB/s; the CSV
// and the JSON write the same figures.
TEST(Repeats, TheRowHoldsEveryRunInRunOrder) {
  std::string error;
  const auto options =
      parse_options({"--cores", "1", "--blocks", "16KB", "--kernels",
                     "FNV1A_Talvane", "--bytes", "16K", "--repeat", "3"},
                    error);
  ASSERT_TRUE(options) << error;
  const Topology topology;
  const std::vector<Pu> order = thread_order(topology.pus(), false);
  std::ostringstream progress;
  Sweep sweep(*options, chosen_kernels(*options), topology, order, {1},
              fixed_blocks(*options, 1), progress);
  ASSERT_TRUE(sweep.first_pass(error)) << error;
  calls_to_go = 6;
  before_next_call(slow_sixth_call);
  BothWriters writer;
  ASSERT_EQ(sweep.run(writer, error), Ending::kDone) << error;
  before_next_call(nullptr);
  ASSERT_EQ(writer.rows.size(), 1u);
  const Row& r = writer.rows[0];
  ASSERT_EQ(r.gb_per_s_runs.size(), 3u);
  EXPECT_LT(r.gb_per_s_runs[2], r.gb_per_s_runs[0]);
  EXPECT_LT(r.gb_per_s_runs[2], r.gb_per_s_runs[1]);
  EXPECT_EQ(r.gb_per_s, std::min(r.gb_per_s_runs[0], r.gb_per_s_runs[1]));
  EXPECT_EQ(r.gb_per_s_min, r.gb_per_s_runs[2]);
  EXPECT_EQ(r.block_bytes, 16 * kKB);

  std::string figures;
  for (const double gb : r.gb_per_s_runs) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", gb);
    figures += (figures.empty() ? "" : ";") + std::string(text);
  }
  const std::string csv = writer.csv.str();
  const std::string header = csv.substr(0, csv.find('\n'));
  const std::string line = csv.substr(header.size() + 1);
  // The column's place in the header, and its text in the row.
  std::size_t column = 0;
  for (std::size_t at = 0; at < header.find("gb_per_s_runs"); ++at)
    column += header[at] == ',' ? 1 : 0;
  std::size_t begin = 0;
  for (std::size_t c = 0; c < column; ++c) begin = line.find(',', begin) + 1;
  EXPECT_EQ(line.substr(begin, line.find(',', begin) - begin), figures);
  std::string json_figures = figures;
  for (char& ch : json_figures) ch = ch == ';' ? ',' : ch;
  EXPECT_NE(writer.json.str().find("\"gb_per_s_runs\":[" + json_figures + "]"),
            std::string::npos)
      << writer.json.str();
}

}  // namespace
