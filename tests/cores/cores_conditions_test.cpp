// Whether the machine was the cell's: the rule that judges a run from its
// threads' readings (run delay, steal, a changed CPU, a changed clock), the
// retries of a disturbed run and what its row keeps, the empty fields of a
// reading the system does not give, a real cell that shares its CPU with a
// spinning thread, and the throughput while every thread ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "both_writers.h"
#include "cells.h"
#include "conditions.h"
#include "cpu.h"
#include "kernel_list.h"
#include "machine_limits.h"
#include "options.h"
#include "output.h"
#include "placement.h"
#include "run_cores.h"
#include "slot.h"
#include "sweep.h"
#include "team.h"
#include "thread_conditions.h"
#include "topology.h"

namespace {

// ---- A quiet machine for every test of the binary ---------------------------

// Readings of a thread that has its CPU to itself: its run time keeps pace
// with the clock, it never waits, it stays where it is; and a clock that never
// changes. Every test of cores_test runs on them (CI's two CPUs promise no
// quiet cell); a test that wants other readings puts its own in place.
ThreadConditions quiet_reading() {
  ThreadConditions now;
  now.times_known = true;
  now.run_ns = ThreadSlot::now();
  now.switches_known = true;
  now.cpu = current_cpu();
  return now;
}

double steady_clock_hz() { return 3e9; }

class QuietMachine : public testing::Environment {
 public:
  void SetUp() override {
    read_conditions = quiet_reading;
    probe_clock_hz = steady_clock_hz;
  }
};

[[maybe_unused]] testing::Environment* const quiet_machine =
    testing::AddGlobalTestEnvironment(new QuietMachine);

// Puts readings of a test's own in place, and the quiet ones back.
struct Readings {
  Readings(ThreadConditions (*read)(), double (*probe)()) {
    read_conditions = read;
    probe_clock_hz = probe;
  }
  ~Readings() {
    read_conditions = quiet_reading;
    probe_clock_hz = steady_clock_hz;
  }
};

// ---- The rule, from readings ------------------------------------------------

// One thread's readings around a cell released at 1 ms: it ends `own_ns`
// after the release, ran `ran_ns` and waited `delay_ns` between its two
// readings.
struct Take {
  std::uint64_t own_ns;
  std::uint64_t ran_ns;
  std::uint64_t delay_ns;
  int cpu_before = 3;
  int cpu_after = 3;
  double ghz_before = 3.0;
  double ghz_after = 3.0;
  bool known = true;
};

CellRun run_of(const std::vector<Take>& takes) {
  CellRun run;
  run.release = 1'000'000;
  for (const Take& t : takes) {
    run.starts.push_back(run.release + 100);
    run.ends.push_back(run.release + t.own_ns);
    run.after_stamps.push_back(run.release + t.own_ns);
    ThreadConditions before;
    before.times_known = before.switches_known = t.known;
    before.run_ns = 40'000'000;
    before.delay_ns = 7'000'000;
    before.involuntary_switches = 10;
    before.cpu = t.cpu_before;
    ThreadConditions after = before;
    after.run_ns += t.ran_ns;
    after.delay_ns += t.delay_ns;
    after.involuntary_switches += 2;
    after.cpu = t.cpu_after;
    run.before.push_back(before);
    run.after.push_back(after);
    run.clock_before_hz.push_back(t.ghz_before * 1e9);
    run.clock_after_hz.push_back(t.ghz_after * 1e9);
  }
  return run;
}

constexpr std::uint64_t kSecond = 1'000'000'000;

struct RuleCase {
  const char* what;
  std::vector<Take> takes;
  bool disturbed;
  double delay_share;  // -1: empty
  double steal_share;  // -1: empty
  int migrations;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

const RuleCase RULE_CASES[] = {
    {"quiet", {{kSecond, kSecond, 0}}, false, 0, 0, 0},
    {"run delay 2 %", {{kSecond, 980'000'000, 20'000'000}}, true, 0.02, 0, 0},
    {"run delay 0.5 %",
     {{kSecond, 995'000'000, 5'000'000}},
     false,
     0.005,
     0,
     0},
    {"steal 2 %", {{kSecond, 980'000'000, 0}}, true, 0, 0.02, 0},
    {"run delay and steal 0.6 % each",
     {{kSecond, 988'000'000, 6'000'000}},
     true,
     0.006,
     0.006,
     0},
    {"a migration", {{kSecond, kSecond, 0, 3, 5}}, true, 0, 0, 1},
    // The short thread waited 0.8 % of the cell, 1.6 % of its own time: the
    // rule holds each thread to its own time, the column to the cell's.
    {"a short thread's run delay",
     {{kSecond, kSecond, 0}, {kSecond / 2, 492'000'000, 8'000'000}},
     true,
     0.008,
     0,
     0},
    {"the clock 3.0 then 3.3 GHz",
     {{kSecond, kSecond, 0, 3, 3, 3.0, 3.3}},
     true,
     0,
     0,
     0},
    {"the clock 3.0 then 3.05 GHz",
     {{kSecond, kSecond, 0, 3, 3, 3.0, 3.05}},
     false,
     0,
     0,
     0},
    {"no schedstat",
     {{kSecond, 0, 0, 3, 3, 3.0, 3.0, false}},
     false,
     -1,
     -1,
     0},
};

class Rule : public testing::TestWithParam<RuleCase> {};

TEST_P(Rule, JudgesEachThreadByItsOwnTime) {
  const RuleCase& c = GetParam();
  const CellConditions got = conditions_of(run_of(c.takes), {});
  EXPECT_EQ(got.disturbed, c.disturbed);
  EXPECT_EQ(got.migrations, c.migrations);
  if (c.delay_share < 0) {
    EXPECT_FALSE(got.run_delay_share);
    EXPECT_FALSE(got.steal_share);
    EXPECT_FALSE(got.involuntary_switches);
    EXPECT_EQ(got.run_delay_cpu, -1);
    return;
  }
  ASSERT_TRUE(got.run_delay_share && got.steal_share);
  EXPECT_NEAR(*got.run_delay_share, c.delay_share, 1e-9);
  EXPECT_NEAR(*got.steal_share, c.steal_share, 1e-9);
  EXPECT_EQ(got.involuntary_switches, 2 * c.takes.size());
  EXPECT_EQ(got.run_delay_cpu, c.takes.back().cpu_after);
}

INSTANTIATE_TEST_SUITE_P(Conditions, Rule, testing::ValuesIn(RULE_CASES));

TEST(Conditions, TheThresholdIsTheOptions) {
  const CellRun run = run_of({{kSecond, 980'000'000, 20'000'000}});
  EXPECT_TRUE(conditions_of(run, {.share = 0.01}).disturbed);
  EXPECT_FALSE(conditions_of(run, {.share = 0.03}).disturbed);
}

// ---- Retries, through the sweep ---------------------------------------------

// Fake readings of one thread, run by run: a reading after a run in
// `disturbed_runs` (the watched runs counted from 0) shows a second of run
// delay more than the reading before.
std::atomic<int> readings{0};
std::set<int> disturbed_runs;
std::atomic<std::uint64_t> delay_so_far{0};

ThreadConditions counted_reading() {
  ThreadConditions now = quiet_reading();
  const int i = readings.fetch_add(1);
  if (i % 2 == 1 && disturbed_runs.count(i / 2) != 0) delay_so_far += kSecond;
  now.delay_ns = delay_so_far.load();
  return now;
}

// The CSV of a one-thread sweep of FNV1A_Talvane on the stand-ins with
// `extra` arguments, as column -> value of its one row.
std::map<std::string, std::string> one_row(std::vector<std::string> extra,
                                           const std::set<int>& disturbed) {
  readings = 0;
  delay_so_far = 0;
  disturbed_runs = disturbed;
  std::vector<std::string> args = {
      "--cores",       "1",       "--blocks", "16KB",     "--kernels",
      "FNV1A_Talvane", "--bytes", "16K",      "--format", "csv"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::ostringstream out, err;
  const Readings fake(counted_reading, steady_clock_hz);
  EXPECT_EQ(run_cores(args, out, err), 0) << err.str();
  std::istringstream in(out.str());
  std::string head, line;
  std::getline(in, head);
  std::getline(in, line);
  std::map<std::string, std::string> row;
  std::istringstream heads(head), values(line);
  for (std::string name, value; std::getline(heads, name, ',');) {
    std::getline(values, value, ',');
    row[name] = value;
  }
  return row;
}

// Run 0 is the read ceiling's, then the kernel's runs.
struct RetryCase {
  const char* what;
  std::vector<std::string> extra;
  std::set<int> disturbed;
  const char* retries;
  const char* marked;
  bool delay_kept;  // the kept run's run delay is the disturbed one's
  int runs;         // watched runs in all
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.what; }

const RetryCase RETRY_CASES[] = {
    {"quiet", {}, {}, "0", "0", false, 2},
    {"once disturbed, then quiet", {}, {1}, "1", "0", false, 3},
    {"disturbed every time", {}, {1, 2, 3}, "2", "1", true, 4},
    {"no retries", {"--retries", "0"}, {1}, "0", "1", true, 2},
    {"three retries", {"--retries", "3"}, {1, 2, 3}, "3", "0", false, 5},
    // The ceiling's two repeats are runs 0 and 1.
    {"each repeat on its own", {"--repeat", "2"}, {2, 4}, "2", "0", false, 6},
    {"a ceiling retried apart", {}, {0}, "0", "0", false, 3},
};

class Retry : public testing::TestWithParam<RetryCase> {};

TEST_P(Retry, TheRowKeepsTheLastMeasurement) {
  const RetryCase& c = GetParam();
  const std::map<std::string, std::string> row = one_row(c.extra, c.disturbed);
  EXPECT_EQ(row.at("retries"), c.retries);
  EXPECT_EQ(row.at("disturbed"), c.marked);
  const double delay = std::stod(row.at("run_delay_pct"));
  if (c.delay_kept)
    EXPECT_GT(delay, 100.0);
  else
    EXPECT_LT(delay, 1.0);
  EXPECT_EQ(readings.load(), 2 * c.runs);
}

INSTANTIATE_TEST_SUITE_P(Conditions, Retry, testing::ValuesIn(RETRY_CASES));

// A pair's kernels, a:pair and b:pair, each call written down by its label.
std::mutex pair_lock;
std::string pair_calls;
void pair_call(char label) {
  const std::lock_guard<std::mutex> lock(pair_lock);
  pair_calls += label;
}
void pair_a(const void*, std::size_t, std::uint64_t, void*) { pair_call('a'); }
void pair_b(const void*, std::size_t, std::uint64_t, void*) { pair_call('b'); }
const hashbench_kernel PAIR_A[] = {{"pair", pair_a, 4, 0, 1, 0}};
const hashbench_kernel PAIR_B[] = {{"pair", pair_b, 4, 0, 1, 0}};
const hashbench_plugin PAIR_PLUGINS[] = {
    {HASHBENCH_PLUGIN_ABI, sizeof(hashbench_plugin), sizeof(hashbench_kernel),
     0, "pair", "1", "by hand", nullptr, 1, PAIR_A},
    {HASHBENCH_PLUGIN_ABI, sizeof(hashbench_plugin), sizeof(hashbench_kernel),
     0, "pair", "2", "by hand", nullptr, 1, PAIR_B}};

// A pair's repeat is measured again whole when one of its cells was
// disturbed, so that the labels stay interleaved: the b cell of the first
// repeat (run 3, after the ceiling's runs 0 and 1) disturbed, both cells run
// again in the same order, then the second repeat reversed.
TEST(Conditions, APairsWholeRepeatIsMeasuredAgain) {
  std::string error;
  auto options = parse_options(
      {"--cores", "1", "--blocks", "16KB", "--bytes", "16K", "--repeat", "2"},
      error);
  ASSERT_TRUE(options) << error;
  KernelList list;
  ASSERT_TRUE(add_builtins(list, error)) << error;
  for (const char* label : {"a", "b"})
    ASSERT_TRUE(add_plugin_descriptor(list, &PAIR_PLUGINS[*label - 'a'],
                                      std::string(label) + ".so", label, error))
        << error;
  options->kernel_names = {"a:pair", "b:pair"};
  std::vector<ListedKernel> kernels;
  ASSERT_TRUE(choose_kernels(*options, list, kernels, error)) << error;
  const Topology topology;
  ASSERT_TRUE(topology.error().empty()) << topology.error();
  std::ostringstream progress;
  Sweep sweep(*options, kernels, topology, thread_order(topology.pus(), false),
              {1}, fixed_blocks(*options, 1), progress);
  ASSERT_TRUE(sweep.first_pass(error)) << error;
  readings = 0;
  delay_so_far = 0;
  disturbed_runs = {3};
  pair_calls.clear();
  BothWriters both;
  {
    const Readings fake(counted_reading, steady_clock_hz);
    ASSERT_EQ(sweep.run(both, error), Ending::kDone) << error;
  }
  // Each cell a warm-up call and one timed call.
  EXPECT_EQ(pair_calls,
            "aabb"
            "aabb"
            "bbaa");
  EXPECT_EQ(readings.load(), 2 * 8);
  ASSERT_EQ(both.rows.size(), 2u);
  for (const Row& r : both.rows) {
    EXPECT_EQ(r.retries, 1) << r.kernel;
    EXPECT_FALSE(r.disturbed) << r.kernel;
    EXPECT_EQ(r.gb_per_s_runs.size(), 2u) << r.kernel;
  }
}

ThreadConditions unknown_reading() {
  ThreadConditions now;
  now.cpu = current_cpu();
  return now;
}

// A system without the readings: empty CSV fields and JSON nulls, never 0,
// and the table says the run delay is not known.
TEST(Conditions, ReadingsTheSystemDoesNotGiveAreEmpty) {
  const Readings fake(unknown_reading, steady_clock_hz);
  for (const char* format : {"csv", "json", "table"}) {
    std::ostringstream out, err;
    ASSERT_EQ(run_cores({"--cores", "1", "--blocks", "16KB", "--kernels",
                         "FNV1A_Talvane", "--bytes", "16K", "--format", format},
                        out, err),
              0)
        << err.str();
    const std::string text = out.str();
    if (std::string(format) == "csv") {
      EXPECT_NE(text.find(",0,0,,,,0,3.000,3.000,"), std::string::npos) << text;
    } else if (std::string(format) == "json") {
      EXPECT_NE(text.find("\"run_delay_pct\":null,\"steal_pct\":null,"
                          "\"involuntary_switches\":null,\"migrations\":0"),
                std::string::npos)
          << text;
    } else {
      EXPECT_NE(
          text.find("\nnone of 1 cells disturbed (run delay not known)\n"),
          std::string::npos)
          << text;
    }
  }
}

// The preamble says in one line which readings the system does not give
// (Windows, a kernel without schedstat), and says nothing where it gives them.
TEST(Conditions, ThePreambleSaysWhatTheSystemDoesNotGive) {
  std::ostringstream out, err;
  ASSERT_EQ(run_cores({"--cores", "1", "--blocks", "16KB", "--kernels",
                       "FNV1A_Talvane", "--bytes", "16K"},
                      out, err),
            0)
      << err.str();
  const std::string text = out.str();
  const std::size_t at = text.find("\nConditions: ");
  if (read_thread_conditions().times_known) {
    EXPECT_EQ(at, std::string::npos) << text;
    EXPECT_EQ(thread_conditions_gaps(), "");
    return;
  }
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("run_delay_pct", at), std::string::npos) << text;
  EXPECT_LT(at, text.find(" block, each thread its own")) << "in the preamble";
}

TEST(Conditions, TheTableMarksADisturbedFigureAndSaysHowMany) {
  readings = 0;
  delay_so_far = 0;
  disturbed_runs = {1, 2, 3};
  const Readings fake(counted_reading, steady_clock_hz);
  std::ostringstream out, err;
  ASSERT_EQ(run_cores({"--cores", "1", "--blocks", "16KB", "--kernels",
                       "FNV1A_Talvane,CRC32_SlicingBy8K2", "--bytes", "16K"},
                      out, err),
            0)
      << err.str();
  const std::string table = out.str();
  const std::size_t row = table.find("\nFNV1A_Talvane ");
  ASSERT_NE(row, std::string::npos) << table;
  const std::string line =
      table.substr(row + 1, table.find('\n', row + 1) - row);
  EXPECT_NE(line.find('!'), std::string::npos) << line;
  const std::size_t other = table.find("\nCRC32_SlicingBy8K2 ");
  ASSERT_NE(other, std::string::npos) << table;
  EXPECT_EQ(
      table.substr(other + 1, table.find('\n', other + 1) - other).find('!'),
      std::string::npos);
  const std::string cpu = std::to_string(current_cpu());
  EXPECT_NE(table.find("\n1 of 2 cells disturbed (run delay up to "),
            std::string::npos)
      << table;
  EXPECT_EQ(table.substr(table.rfind('\n', table.size() - 2) + 1),
            table.substr(table.find("1 of 2 cells disturbed")))
      << "the closing line is the table's last";
  EXPECT_NE(table.find(": marked !\n"), std::string::npos);
}

// ---- A real cell that shares its CPU ----------------------------------------

// A kernel that holds its CPU for 10 ms of wall time a call.
void spin_10ms(const void*, std::size_t, std::uint64_t, void*) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  while (std::chrono::steady_clock::now() < until) {
  }
}

const hashbench_kernel SPIN_KERNELS[] = {{"spin", spin_10ms, 4, 0, 1, 0}};
const hashbench_plugin SPIN_PLUGIN = {HASHBENCH_PLUGIN_ABI,
                                      sizeof(hashbench_plugin),
                                      sizeof(hashbench_kernel),
                                      0,
                                      "busy",
                                      "1.0",
                                      "by hand",
                                      nullptr,
                                      1,
                                      SPIN_KERNELS};

TEST(Conditions, ACellThatSharesItsCpuWithASpinnerIsRetriedAndMarked) {
  const Readings real(read_thread_conditions, measure_core_hz_quickly);
  if (!read_thread_conditions().times_known)
    GTEST_SKIP() << "this system keeps no thread's run delay";
  const Topology topology;
  ASSERT_TRUE(topology.error().empty()) << topology.error();
  const std::vector<Pu> order = thread_order(topology.pus(), false);
  // A second thread spins on the CPU of the cell's thread.
  std::atomic<int> spinner_state{0};  // 1 pinned, -1 refused, 2 stop
  std::thread spinner([&] {
    std::string why;
    spinner_state = pin_thread(topology, order.front().cpu, why) ? 1 : -1;
    while (spinner_state.load(std::memory_order_relaxed) == 1) {
    }
  });
  while (spinner_state.load() == 0) std::this_thread::yield();
  ASSERT_EQ(spinner_state.load(), 1);

  std::string error;
  auto options = parse_options(
      {"--cores", "1", "--blocks", "16KB", "--bytes", "80K"}, error);
  ASSERT_TRUE(options) << error;
  KernelList list;
  ASSERT_TRUE(add_builtins(list, error)) << error;
  ASSERT_TRUE(add_plugin_descriptor(list, &SPIN_PLUGIN, "busy.so", "", error))
      << error;
  options->kernel_names = {"busy:spin"};
  std::vector<ListedKernel> kernels;
  ASSERT_TRUE(choose_kernels(*options, list, kernels, error)) << error;
  std::ostringstream progress;
  Sweep sweep(*options, kernels, topology, order, {1},
              fixed_blocks(*options, 1), progress);
  BothWriters both;
  const bool done =
      sweep.first_pass(error) && sweep.run(both, error) == Ending::kDone;
  spinner_state = 2;
  spinner.join();
  ASSERT_TRUE(done) << error;

  ASSERT_EQ(both.rows.size(), 1u);
  const Row& r = both.rows.front();
  EXPECT_TRUE(r.disturbed);
  EXPECT_EQ(r.retries, 2);
  ASSERT_TRUE(r.run_delay_pct && r.steal_pct && r.involuntary_switches);
  EXPECT_GT(*r.run_delay_pct, 10.0);
  EXPECT_GT(*r.involuntary_switches, 0u);
  EXPECT_EQ(r.run_delay_cpu, order.front().cpu);
  // The CSV's new columns are filled.
  std::istringstream csv(both.csv.str());
  std::string head, line;
  std::getline(csv, head);
  std::getline(csv, line);
  const std::string tail = line.substr(line.size() - 80);
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');)
    fields.push_back(field);
  ASSERT_GE(fields.size(), 10u);
  const std::vector<std::string> last(fields.end() - 10, fields.end());
  EXPECT_EQ(last[0], "1") << tail;
  EXPECT_EQ(last[1], "2") << tail;
  for (const std::string& field : last) EXPECT_FALSE(field.empty()) << tail;
}

// ---- The throughput while every thread ran ----------------------------------

// A kernel whose calls take 5 ms, and 10 ms on the slow block.
std::atomic<const void*> slow_block{nullptr};
void paced(const void* data, std::size_t, std::uint64_t, void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(
      data == slow_block.load(std::memory_order_relaxed) ? 10 : 5));
}

TEST(Conditions, TheConcurrentFigureIsTheSumOfTheThreadsRates) {
  const Topology topology;
  ASSERT_TRUE(topology.error().empty()) << topology.error();
  std::vector<Pu> order = thread_order(topology.pus(), false);
  for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
    std::vector<Pu> cpus(order.begin(),
                         order.begin() + std::min(threads, order.size()));
    Team team(topology, cpus, 4096, false);
    ASSERT_TRUE(team.error().empty()) << team.error();
    // The last thread is the slow one, beside one or more at twice its rate.
    slow_block = team.size() > 1 ? team.slot(team.size() - 1).data() : nullptr;
    constexpr std::uint32_t kCalls = 40;
    const CellRun run =
        team.run({.cell = pointer_cell, .hash = paced}, 4096, kCalls);
    const double bytes = kCalls * 4096.0;
    const Figures f = figures_of(run, bytes, 4096);
    double rates = 0;
    for (std::size_t i = 0; i < team.size(); ++i)
      rates += bytes / run.thread_seconds(i) * 1e-9;
    const double n = static_cast<double>(team.size());
    EXPECT_NEAR(f.gb_per_s, n * f.thread_min, 0.02 * f.gb_per_s);
    if (team.size() == 1) {
      EXPECT_NEAR(f.gb_per_s_concurrent, f.gb_per_s, 0.01 * f.gb_per_s);
      continue;
    }
    // The slow thread's call in progress at the first end is not counted: one
    // of its twenty.
    EXPECT_NEAR(f.gb_per_s_concurrent, rates, 0.1 * rates);
    EXPECT_GT(f.gb_per_s_concurrent, 1.2 * f.gb_per_s);
    EXPECT_GT(f.thread_max / f.thread_min, 1.5);
  }
  slow_block = nullptr;
}

}  // namespace
