// hashbench_cores's figures, apart from its threads: a run's GB/s, the median
// of repeated runs, the ratios to one thread and to the read ceiling, the
// first pass's calls under a fake clock, and the table the figures make.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builtin.h"
#include "cells.h"
#include "chosen_kernels.h"
#include "first_pass.h"
#include "kernel_list.h"
#include "kernel_table.h"
#include "options.h"
#include "output.h"
#include "plan.h"
#include "sweep.h"

namespace {

TEST(Figures, ARunsGbPerSecondIsThreadsTimesBytesOverItsTime) {
  // Two threads of 1000 bytes each: the first takes 1000 ns, the second 2000
  // ns and starts 20 ns after the release, so the cell takes 2020 ns.
  CellRun run;
  run.release = 5000;
  run.starts = {5010, 5020};
  run.ends = {6010, 7020};
  const Figures f = figures_of(run, 1000);
  EXPECT_DOUBLE_EQ(f.seconds, 2020e-9);
  EXPECT_DOUBLE_EQ(f.gb_per_s, 2 * 1000 / 2020e-9 * 1e-9);
  EXPECT_DOUBLE_EQ(f.thread_max, 1.0);
  EXPECT_DOUBLE_EQ(f.thread_min, 0.5);
  EXPECT_DOUBLE_EQ(f.lag_seconds, 20e-9);
}

struct MedianCase {
  std::vector<double> gb_per_s;  // the runs, in the order they ran
  double median, lowest, highest;
};

const MedianCase MEDIAN_CASES[] = {
    {{5}, 5, 5, 5},          {{3, 1, 2}, 2, 1, 3},
    {{4, 1, 3, 2}, 2, 1, 4},  // even: the lower of the middle two
    {{9, 7}, 7, 7, 9},       {{2, 9, 2, 1, 7}, 2, 1, 9},
};

TEST(Figures, TheMedianRunAndTheExtremes) {
  for (const MedianCase& c : MEDIAN_CASES) {
    std::vector<Figures> runs;
    for (const double gb : c.gb_per_s) {
      Figures f;
      f.gb_per_s = gb;
      f.seconds = 100 + gb;  // marks the run: its figures come whole
      runs.push_back(f);
    }
    const Measured m = median_of(runs);
    EXPECT_EQ(m.median.gb_per_s, c.median)
        << testing::PrintToString(c.gb_per_s);
    EXPECT_EQ(m.median.seconds, 100 + c.median);
    EXPECT_EQ(m.gb_min, c.lowest);
    EXPECT_EQ(m.gb_max, c.highest);
  }
}

TEST(Figures, EfficiencyAgainstOneThreadAndShareOfTheCeiling) {
  struct Case {
    double gb, one_thread;
    int threads;
    double efficiency;
  };
  for (const Case& c :
       {Case{10, 10, 1, 1}, Case{20, 10, 2, 1}, Case{30, 10, 4, 0.75},
        Case{7.5, 2.5, 6, 0.5}, Case{5, 0, 2, 0}})
    EXPECT_DOUBLE_EQ(efficiency(c.gb, c.one_thread, c.threads), c.efficiency)
        << c.gb << " GB/s on " << c.threads;
  EXPECT_DOUBLE_EQ(share_of_ceiling(50, 200), 0.25);
  EXPECT_DOUBLE_EQ(share_of_ceiling(300, 200), 1.5);
  EXPECT_EQ(share_of_ceiling(5, 0), 0);
}

// A clock that reads each cell's calls as `per_call` seconds each, and keeps
// every count of calls it was asked to time.
class FakeClock : public CallTimer {
 public:
  explicit FakeClock(double per_call) : per_call_(per_call) {}
  double seconds(const BoundCell& cell, std::uint32_t,
                 std::uint32_t calls) override {
    asked[cell.cell].push_back(calls);
    functions[cell.cell].insert(cell.hash);
    const auto own = per_cell.find(cell.cell);
    return (own != per_cell.end() ? own->second : per_call_) * calls;
  }
  std::map<SlotCell, double> per_cell;
  std::map<SlotCell, std::vector<std::uint32_t>> asked;
  // The functions each cell was handed.
  std::map<SlotCell, std::set<hashbench_hash_fn>> functions;

 private:
  double per_call_;
};

Options options_of(const std::vector<std::string>& args) {
  std::string error;
  const auto options = parse_options(args, error);
  EXPECT_TRUE(options) << error;
  return options.value_or(Options{});
}

const Block& block_named(const char* name) {
  for (const Block& block : BLOCKS)
    if (block_name(block) == name) return block;
  return BLOCKS[0];
}

struct FirstPassCase {
  std::vector<std::string> args;
  const char* block;
  double per_call;  // seconds
  std::uint32_t calls;
  double seconds_alone;
  double target;  // what the calls grow to take in the pass, seconds
};

const FirstPassCase FIRST_PASS_CASES[] = {
    // --seconds: the calls one core makes alone in that time.
    {{}, "16KB", 1e-6, 500000, 0.5, 0.02},
    {{"--seconds", "0.05"}, "2MB", 1e-6, 50000, 0.05, 0.01},
    {{"--seconds", "2"}, "64MB", 0.004, 500, 2, 0.02},
    // At least one call, however slow.
    {{"--seconds", "0.1"}, "16KB", 1.0, 1, 1.0, 0.02},
    // --bytes: whole calls, rounded up; the clock only gives their time.
    {{"--bytes", "1M"}, "16KB", 1e-6, 64, 64e-6, 0.005},
    {{"--bytes", "20000"}, "16KB", 1e-6, 2, 2e-6, 0.005},
    // A clock that reads nothing: calls grow eightfold to 8^10, whose rate
    // is taken over a nanosecond; the most calls there are.
    {{}, "128KB", 0, 0xFFFFFFFF, 0xFFFFFFFF / (0x40000000 / 1e-9), 0.02},
};

TEST(FirstPass, CallsUnderAFakeClock) {
  for (const FirstPassCase& c : FIRST_PASS_CASES) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.block);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--kernels", "FNV1A_Talvane"});
    const Options options = options_of(args);
    FakeClock clock(c.per_call);
    const BlockPlans plans = plan_block(options, chosen_kernels(options),
                                        block_named(c.block).length, clock);
    ASSERT_EQ(plans.kernels.size(), 1u);
    EXPECT_EQ(plans.kernels[0].calls, c.calls);
    EXPECT_NEAR(plans.kernels[0].seconds_alone, c.seconds_alone,
                1e-9 * c.seconds_alone);
    // The calls grew until their time reached the target, and at most
    // twofold past it: 20 ms with --seconds (a fifth of it when shorter),
    // 5 ms with --bytes.
    const std::vector<std::uint32_t>& asked =
        clock.asked[plans.kernels[0].bound.cell];
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), 1u);
    EXPECT_EQ(first_pass_target(options), c.target);
    const double longest = asked.back() * c.per_call;
    if (c.per_call > 0 && c.per_call < c.target) {
      EXPECT_GE(longest, c.target);
      EXPECT_LE(longest, 2 * c.target);
    }
    if (c.per_call == 0) {
      EXPECT_EQ(asked.back(), 0x40000000u);
    }
  }
}

TEST(FirstPass, EachKernelInOrderThenTheCeilingEachAtItsOwnRate) {
  const Options options =
      options_of({"--kernels", "XXH_256,FNV1A_Talvane", "--seconds", "1"});
  FakeClock clock(1e-6);
  const SlotCell xxh = KERNEL_CELLS[kernel_index("XXH_256")];
  const SlotCell fnv = KERNEL_CELLS[kernel_index("FNV1A_Talvane")];
  clock.per_cell[xxh] = 2e-6;
  clock.per_cell[fnv] = 4e-6;
  clock.per_cell[ceiling_cell] = 0.5e-6;
  const BlockPlans plans = plan_block(options, chosen_kernels(options),
                                      block_named("128KB").length, clock);
  ASSERT_EQ(plans.kernels.size(), 2u);
  // The chosen kernels are in the table's order.
  const SlotCell first =
      kernel_index("XXH_256") < kernel_index("FNV1A_Talvane") ? xxh : fnv;
  EXPECT_EQ(plans.kernels[0].bound.cell, first);
  EXPECT_EQ(plans.kernels[0].calls, first == xxh ? 500000u : 250000u);
  EXPECT_EQ(plans.kernels[1].calls, first == xxh ? 250000u : 500000u);
  EXPECT_EQ(plans.ceiling.bound.cell, &ceiling_cell);
  EXPECT_EQ(plans.ceiling.calls, 2000000u);
}

// A plug-in's kernel, in the test.
void own_hash(const void*, std::size_t, std::uint64_t, void* out) {
  static_cast<unsigned char*>(out)[0] = 1;
}
const hashbench_kernel OWN[] = {{"own", own_hash, 1, 0, 1, 0}};
const hashbench_plugin MINE = {HASHBENCH_PLUGIN_ABI,
                               sizeof(hashbench_plugin),
                               sizeof(hashbench_kernel),
                               0,
                               "mine",
                               "1",
                               "",
                               nullptr,
                               1,
                               OWN};

// One of the ten is timed through its own cell, which calls it directly; the
// ten's descriptors and a plug-in's kernels through pointer_cell, handed each
// kernel's own function with the cell.
TEST(FirstPass, EachKernelIsTimedThroughTheCellBoundToIt) {
  Options options = options_of({"--seconds", "1"});
  KernelList list;
  std::string error;
  ASSERT_TRUE(add_builtins(list, error)) << error;
  ASSERT_TRUE(add_builtin_descriptors(list, error)) << error;
  ASSERT_TRUE(add_plugin_descriptor(list, &MINE, "mine.so", "", error))
      << error;
  options.kernel_names = {"own", "builtin:FNV1A_Talvane", "FNV1A_Talvane"};
  std::vector<ListedKernel> kernels;
  ASSERT_TRUE(choose_kernels(options, list, kernels, error)) << error;
  const std::size_t fnv = kernel_index("FNV1A_Talvane");
  const hashbench_hash_fn described = builtin_plugin()->kernels[fnv].hash;
  struct Bound {
    const char* kernel;
    SlotCell cell;
    hashbench_hash_fn hash;
  };
  const Bound expected[] = {
      {"FNV1A_Talvane", KERNEL_CELLS[fnv], nullptr},
      {"builtin:FNV1A_Talvane", pointer_cell, described},
      {"mine:own", pointer_cell, own_hash},
  };
  ASSERT_EQ(kernels.size(), std::size(expected));
  // The first pass of each pointer kernel alone, so that the functions its
  // cell was handed are its own.
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    SCOPED_TRACE(expected[i].kernel);
    EXPECT_EQ(kernels[i].full_name, expected[i].kernel);
    FakeClock clock(1e-6);
    const BlockPlans plans =
        plan_block(options, {kernels[i]}, block_named("16KB").length, clock);
    ASSERT_EQ(plans.kernels.size(), 1u);
    EXPECT_EQ(plans.kernels[0].bound.cell, expected[i].cell);
    EXPECT_EQ(plans.kernels[0].bound.hash, expected[i].hash);
    EXPECT_EQ(clock.functions[expected[i].cell],
              std::set<hashbench_hash_fn>{expected[i].hash});
    EXPECT_EQ(plans.ceiling.bound.cell, &ceiling_cell);
    EXPECT_EQ(plans.ceiling.bound.hash, nullptr);
  }
}

// One block of two kernels on teams of 1, 2 and 4 threads (the last on 2
// cores), every figure of its own.
std::string table_of_one_block(void (*change)(Row&) = nullptr) {
  std::ostringstream out;
  const std::unique_ptr<Writer> writer = make_writer(Format::kTable, out);
  int i = 0;
  for (const int n : {1, 2, 4}) {
    for (const char* kernel : {"FNV1A_Talvane", "XXH_256"}) {
      ++i;
      Row r;
      r.kernel = kernel;
      r.block = "2MB";
      r.physical_cores = n == 4 ? 2 : n;
      r.threads = n;
      r.seconds = 0.01 * i;
      r.gb_per_s = 10.5 * n * i;
      r.thread_gb_per_s_min = 5 + i;
      r.thread_gb_per_s_max = 6 + i;
      r.clock_ghz_one_core = 4.5 + 0.01 * n;
      r.clock_ghz = 4.0 - 0.1 * n;
      r.ceiling_gb_per_s = 100.0 * n;
      r.efficiency = 1.0 / n;
      r.of_ceiling = 0.25 * i / 6;
      r.start_lag_us = 1.5 * i;
      r.setup_ms = 2.0 * n;
      r.repeat = 3;
      r.ceiling_loop = "zmm";
      for (int c = 0; c < n; ++c) r.cpus.push_back(c * 2);
      if (change != nullptr) change(r);
      writer->row(r);
    }
  }
  writer->end_block({"FNV1A_Talvane", "XXH_256"}, {1, 2, 4});
  return out.str();
}

TEST(Table, EachFigureInItsPlace) {
  const std::string expected =
      "\n"
      "2MB block, each thread its own, medians of 3 runs: aggregate GB/s on n "
      "threads at once;\n"
      "eff = GB/s / (1 thread's GB/s x n); ceil = GB/s / the read ceiling (zmm "
      "loads) of the same threads\n"
      "                                        1 core             2 cores  4 "
      "threads (2 cores)\n"
      "kernel                          GB/s  eff ceil      GB/s  eff ceil      "
      "GB/s  eff ceil\n"
      "FNV1A_Talvane                  10.50 100%   4%     63.00  50%  12%    "
      "210.00  25%  21%\n"
      "XXH_256                        21.00 100%   8%     84.00  50%  17%    "
      "252.00  25%  25%\n"
      "read ceiling (zmm)            100.00 100%         200.00 100%         "
      "400.00 100%\n"
      // Each team's clock alone, then all at once: 4.5 + n/100, 4 - n/10.
      "core clock GHz, 1 / all       4.51 / 3.90         4.52 / 3.80         "
      "4.54 / 3.60\n"
      "slowest/fastest thread               0.86                0.89          "
      "      0.91\n"
      "barrier to last start, us             3.0                 6.0          "
      "       9.0\n"
      "threads' set-up, ms                   2.0                 4.0          "
      "       8.0\n"
      "The barrier's release to the last thread's first call: at most 0.0150 "
      "% of a cell (the shortest 0.01 s).\n"
      "CPUs, as each thread saw itself:\n"
      "  1 thread: 0\n"
      "  2 threads: 0,2\n"
      "  4 threads: 0,2,4,6\n";
  EXPECT_EQ(table_of_one_block(), expected);
}

// A share more than the noise above 100 % is marked where it stands and named
// at the end; one at 105 % is noise. A cell under 1 ms is named too.
TEST(Table, FiguresAboveTheirReachAndShortCellsAreNamed) {
  const std::string table = table_of_one_block([](Row& r) {
    if (r.threads == 2 && r.kernel == "XXH_256") r.efficiency = 1.55;
    if (r.threads == 4 && r.kernel == "FNV1A_Talvane") r.of_ceiling = 1.19;
    if (r.threads == 4 && r.kernel == "XXH_256") r.efficiency = 1.05;
    if (r.threads == 1) r.seconds = 2e-6 * (r.kernel == "XXH_256" ? 1 : 3);
  });
  EXPECT_NE(table.find("\nXXH_256                        21.00 100%   8%     "
                       "84.00 155%* 17%    252.00 105%  25%\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\nFNV1A_Talvane                  10.50 100%   4%     "
                       "63.00  50%  12%   210.00  25% 119%*\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("Marked *: 2 shares above 100 % by more than the noise "
                       "(5 %): XXH_256 on 2 threads, eff 155 %; FNV1A_Talvane "
                       "on 4 threads, ceil 119 %."),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\n2 cells took under 1 ms (the shortest 2 us): such a "
                       "cell times the clock as much as the kernel"),
            std::string::npos)
      << table;
  // A table with nothing to name says nothing of either.
  const std::string plain = table_of_one_block();
  EXPECT_EQ(plain.find("Marked"), std::string::npos);
  EXPECT_EQ(plain.find("under 1 ms"), std::string::npos);
}

}  // namespace
