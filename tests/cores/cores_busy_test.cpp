// Busy CPUs and the machine check: /proc/stat's text read into busy shares,
// the threads' order with other work's CPUs last and the preamble's lines on
// them, and the machine check's lines from fake files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "busy_cpus.h"
#include "cpu_load.h"
#include "machine_check.h"
#include "machine_files.h"
#include "options.h"
#include "placement.h"

namespace {

// /proc/stat as Linux writes it, the all-CPU line first: each CPU's user and
// idle ticks as given, and the other columns a few ticks each.
std::string proc_stat(const std::vector<std::pair<long, long>>& user_idle) {
  // The all-CPU line has no number after "cpu", so the parser must not take it for a CPU of its
  // own.
  std::string text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
  // Apart from user and idle the columns stay 0, so a share computed between two such texts
  // depends on those two alone.
  for (std::size_t cpu = 0; cpu < user_idle.size(); ++cpu)
    text += "cpu" + std::to_string(cpu) + " " +
            std::to_string(user_idle[cpu].first) + " 0 0 " +
            std::to_string(user_idle[cpu].second) + " 0 0 0 0 0 0\n";
  // Lines that are not about CPUs follow, as in the real file, and the parser has to pass over
  // them.
  return text + "intr 12345 0 0\nctxt 999\nbtime 1700000000\n";
}

// A sample of `cpus` CPUs over 20 ticks each (200 ms at 100 Hz), those in
// [busy_from, busy_to] kept 97 % busy.
LoadSample sample_of(int cpus, int busy_from, int busy_to) {
  std::vector<std::pair<long, long>> before, after;
  for (int cpu = 0; cpu < cpus; ++cpu) {
    // Every CPU starts from the same counts, well above 0, because only the growth between the two
    // readings may matter.
    before.push_back({1000, 5000});
    const bool busy = cpu >= busy_from && cpu <= busy_to;
    // Either way the CPU advances by 100 ticks in all: a busy one by 97 user and 3 idle, a share
    // of 97 / 100 = 0.97, an idle one by 100 idle, a share of 0.
    after.push_back(busy ? std::pair<long, long>{1000 + 97, 5000 + 3}
                         : std::pair<long, long>{1000, 5000 + 100});
  }
  LoadSample sample;
  // The shares count only while this is set; a test that clears it gets the unsampled order
  // although the shares are still there.
  sample.taken = true;
  sample.shares = busy_shares(parse_proc_stat(proc_stat(before)),
                              parse_proc_stat(proc_stat(after)));
  return sample;
}

// One package, one L3, no SMT: CPUs 0 to n-1 on cores of their own.
std::vector<Pu> flat_machine(int n) {
  std::vector<Pu> pus;
  // CPU and core get the same number, so no two CPUs are siblings, and the zeros put them all in
  // one package and one L3.
  for (int cpu = 0; cpu < n; ++cpu) pus.push_back({cpu, cpu, 0, 0});
  return pus;
}

// Keeps the order and drops the rest of each Pu, so that an expected order can be written as a
// plain list of ids.
std::vector<int> cpus_of(const std::vector<Pu>& order) {
  std::vector<int> cpus;
  for (const Pu& pu : order) cpus.push_back(pu.cpu);
  return cpus;
}

TEST(CpuLoad, BusySharesOfTheColumns) {
  // user nice system idle iowait irq softirq steal guest guest_nice: iowait
  // is idle time, steal is others' work, guest is inside user already.
  const std::string before =
      "cpu  0 0 0 0 0 0 0 0 0 0\n"
      "cpu0 100 0 0 100 0 0 0 0 0 0\n"
      "cpu1 100 0 0 100 0 0 0 0 0 0\n"
      "cpu2 100 0 0 100 0 0 0 0 0 0\n"
      "cpu3 100 0 0 100 0 0 0 0 0 0\n"
      "cpu4 100 0 0 100 0 0 0 0 0 0\n";
  const std::string after =
      "cpu  0 0 0 0 0 0 0 0 0 0\n"
      "cpu0 150 0 0 150 0 0 0 0 0 0\n"   // half busy
      "cpu1 100 0 0 150 50 0 0 0 0 0\n"  // waiting on I/O is idle
      "cpu2 110 10 10 175 0 5 5 10 0 0\n"
      "cpu3 190 0 0 110 0 0 0 0 90 0\n"  // guest time counted once
      "cpu5 200 0 0 200 0 0 0 0 0 0\n";  // not in the first reading
  // For cpu2 the columns grow by 125 ticks, 75 of them idle, so 50 / 125 = 0.4 with steal among
  // the busy ones. For cpu3 user grows by 90 and idle by 10, so 0.9; adding guest again would give
  // 180 / 190.
  const std::vector<CpuShare> shares =
      busy_shares(parse_proc_stat(before), parse_proc_stat(after));
  // cpu4 is only in the first reading and cpu5 only in the second, so neither has a difference and
  // both are left out. The assertion also keeps the loop below within the four expected values.
  ASSERT_EQ(shares.size(), 4u);
  const double expected[] = {0.5, 0.0, 0.4, 0.9};
  for (std::size_t i = 0; i < shares.size(); ++i) {
    EXPECT_EQ(shares[i].cpu, static_cast<int>(i));
    EXPECT_NEAR(shares[i].busy, expected[i], 1e-9) << "cpu" << i;
  }
  // Steal is the eighth column of the all-CPU line.
  EXPECT_EQ(parse_steal("cpu  1 2 3 4 5 6 7 42 0 0\ncpu0 1 2 3 4 5 6 7 42\n"),
            42);
  // Without an all-CPU line the result is -1, which cannot be mistaken for a steal of 0.
  EXPECT_EQ(parse_steal("cpu0 1 2 3\n"), -1);
}

TEST(BusyCpus, OtherWorkOnCpus0To8) {
  const std::vector<Pu> pus = flat_machine(15);
  const LoadSample sample = sample_of(15, 0, 8);
  const std::vector<Pu> order = idle_first_order(pus, false, sample);
  // Idle CPUs come first and busy ones after, each part keeping its own ascending order.
  EXPECT_EQ(cpus_of(order), (std::vector<int>{9, 10, 11, 12, 13, 14, 0, 1, 2, 3,
                                              4, 5, 6, 7, 8}));
  // The largest count, 6, just fits the six idle CPUs 9-14, so no line about busy CPUs being used
  // follows the summary.
  const std::vector<std::string> lines =
      busy_lines(sample, pus, order, {1, 2, 4, 6});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Busy CPUs: CPUs 0-8 were 97 % busy with other work (a 200 ms "
            "sample of /proc/stat); threads take the idle cores first");
}

TEST(BusyCpus, AllBusyUsedAnywayAndSaid) {
  const std::vector<Pu> pus = flat_machine(4);
  const LoadSample sample = sample_of(4, 0, 3);
  const std::vector<Pu> order = idle_first_order(pus, false, sample);
  // With every core equally busy there is nothing to prefer, and the order stays as it was.
  EXPECT_EQ(cpus_of(order), (std::vector<int>{0, 1, 2, 3}));
  const std::vector<std::string> lines = busy_lines(sample, pus, order, {1, 4});
  // One summary line, then one line for each thread count that reaches a busy core, here both 1
  // and 4.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1],
            "Busy CPUs used: 1 thread takes CPU 0 too, on cores 97 % busy "
            "with other work: fewer idle cores remain than threads, and these "
            "figures share those cores");
  EXPECT_NE(lines[2].find("4 threads take CPUs 0-3 too, on cores 97 % busy"),
            std::string::npos)
      << lines[2];
}

TEST(BusyCpus, SomeBusyTakenOnlyWhenTheIdleRunOut) {
  // Two packages of two cores with SMT; core 0 (CPUs 0 and 4) is busy: the
  // spread over packages holds among the idle cores, the busy core comes
  // last, its sibling after every other first PU.
  const std::vector<Pu> pus = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 1, 1},
                               {3, 3, 1, 1}, {4, 0, 0, 0}, {5, 1, 0, 0},
                               {6, 2, 1, 1}, {7, 3, 1, 1}};
  LoadSample sample;
  sample.taken = true;
  // CPU 0 itself is only 5 % busy; its sibling CPU 4 is what makes the core busy. CPUs without a
  // share here count as idle.
  sample.shares = {{0, 0.05}, {4, 0.6}};
  EXPECT_EQ(cpus_of(idle_first_order(pus, false, sample)),
            (std::vector<int>{1, 2, 3, 0}));
  // With SMT the siblings 5, 6 and 7 of the idle cores are taken before either CPU of the busy
  // core, so a fourth thread shares an idle core rather than going to CPU 0.
  EXPECT_EQ(cpus_of(idle_first_order(pus, true, sample)),
            (std::vector<int>{1, 2, 3, 5, 6, 7, 0, 4}));
  const std::vector<Pu> order = idle_first_order(pus, false, sample);
  // Three threads fit the three idle cores and get no line; the fourth takes CPU 0, reported with
  // its core's 60 %, not its own 5 %.
  const std::vector<std::string> lines = busy_lines(sample, pus, order, {3, 4});
  ASSERT_EQ(lines.size(), 2u) << lines[0];
  EXPECT_NE(lines[1].find("4 threads take CPU 0 too, on cores 60 % busy"),
            std::string::npos)
      << lines[1];
}

TEST(BusyCpus, AsGivenKeepsTodaysOrder) {
  std::string error;
  const auto options = parse_options({"--cpus-as-given"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->cpus_as_given);
  EXPECT_FALSE(parse_options({}, error)->cpus_as_given);
  // Without a sample, shares or not, the order is thread_order's.
  const std::vector<Pu> pus = flat_machine(6);
  // The shares mark CPUs 0-2 busy and are left in place on purpose: if they were used, the order
  // would be 3, 4, 5, 0, 1, 2.
  LoadSample sample = sample_of(6, 0, 2);
  sample.taken = false;
  sample.why_not = "--cpus-as-given";
  EXPECT_EQ(cpus_of(idle_first_order(pus, false, sample)),
            cpus_of(thread_order(pus, false)));
  // Six threads would reach the busy CPUs, yet the only line is the one giving the reason from
  // why_not.
  EXPECT_EQ(busy_lines(sample, pus, thread_order(pus, false), {1, 6}),
            std::vector<std::string>{
                "Busy CPUs: not sampled (--cpus-as-given); threads take the "
                "CPUs in the order of their cores"});
}

TEST(MachineCheck, CpuLists) {
  struct Case {
    const char* text;
    // No value means the text is malformed, which is different from a valid list that names no
    // CPU.
    std::optional<std::vector<int>> cpus;
  };
  // Ranges include both ends, and a trailing newline is accepted. One bad part refuses the whole
  // text: "1-2x" does not yield 1 and 2, and a descending range is not turned round.
  const Case cases[] = {{"", std::vector<int>{}},
                        {"\n", std::vector<int>{}},
                        {"3", std::vector<int>{3}},
                        {"1-3,8\n", std::vector<int>{1, 2, 3, 8}},
                        {"0,2-3,10-11", std::vector<int>{0, 2, 3, 10, 11}},
                        {"3-1", std::nullopt},
                        {"a", std::nullopt},
                        {"1-2x", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(parse_cpu_list(c.text), c.cpus) << c.text;
}

TEST(MachineCheck, LinesFromTheFiles) {
  MachineFiles files;
  files.load_average = "3.20 1.00 0.50 2/300 4242";
  // The load line takes its CPU count from here, not from the four PUs below.
  files.online_cpus = 15;
  files.governors = {"powersave", "powersave"};
  files.boost = "1";
  files.isolated = "1-3,8";
  files.cpuinfo = "processor\t: 0\nflags\t\t: fpu sse2 hypervisor avx2\n";
  // CPUs 0 and 2 share core 0, CPUs 1 and 3 share core 1. The threads use 0 and 1, so the siblings
  // to report are 2 and 3.
  const std::vector<Pu> pus = {
      {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 0}};
  const std::vector<Pu> used = {{0, 0, 0, 0}, {1, 1, 0, 0}};
  LoadSample sample;
  sample.taken = true;
  // Of the two siblings only CPU 3, at 80 %, is to be named as busy; 2 % on CPU 2 is not enough.
  sample.shares = {{2, 0.02}, {3, 0.8}};
  const std::vector<std::string> lines =
      machine_check_lines(files, sample, pus, used);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "Machine: load average 3.20 over the last minute against 15 CPUs: "
            "other work is running, and the threads share the machine with it");
  EXPECT_EQ(lines[1],
            "Machine: frequency governor powersave (every policy): figures "
            "vary with load");
  EXPECT_EQ(lines[2].rfind("Machine: boost on: ", 0), 0u) << lines[2];
  // Of the isolated CPUs 1, 2, 3 and 8 only CPU 1 is among those used, hence 1 of them.
  EXPECT_EQ(lines[3],
            "Machine: isolated CPUs 1-3,8; the threads take 1 of them, where "
            "the scheduler puts no other work");
  EXPECT_EQ(lines[4],
            "Machine: SMT siblings of the chosen CPUs 2-3; busy with other "
            "work: 3, so the threads on those cores share them and run slower");
  EXPECT_EQ(lines[5].rfind("Machine: hypervisor present (the CPU's hypervisor "
                           "flag)",
                           0),
            0u)
      << lines[5];

  // The warning that figures vary with load belongs to powersave and must be gone here.
  files.governors = {"performance"};
  EXPECT_EQ(governor_line(files),
            "Machine: frequency governor performance (every policy)");
  // At 0.05 the remark about other work is dropped and only the figures remain.
  files.load_average = "0.05 0.10 0.20 1/200 7";
  EXPECT_EQ(load_line(files),
            "Machine: load average 0.05 over the last minute against 15 CPUs");
  files.isolated = "";
  EXPECT_EQ(isolated_line(files, used), "Machine: isolated CPUs none");
}

TEST(MachineCheck, WhatCannotBeReadIsSaid) {
  MachineFiles files;  // nothing read
  // CPU 1 is the sibling of the used CPU 0, so there is a sibling whose load cannot be told
  // without a sample.
  const std::vector<Pu> pus = {{0, 0, 0, 0}, {1, 0, 0, 0}};
  LoadSample sample;
  sample.why_not = "--cpus-as-given";
  const std::vector<std::string> lines =
      machine_check_lines(files, sample, pus, {pus[0]});
  for (const std::string& line : lines)
    EXPECT_NE(line.find("not known"), std::string::npos) << line;
  // When a reason is given, it is added in brackets to what is not known.
  files.unread = "not read on Windows";
  EXPECT_EQ(governor_line(files),
            "Machine: frequency governor not known (not read on Windows)");
  // Flags that were read and lack the hypervisor one give a definite answer, not "not known".
  files.cpuinfo = "flags\t: fpu sse2\n";
  EXPECT_EQ(hypervisor_line(files),
            "Machine: hypervisor none reported (no hypervisor flag)");
}

}  // namespace
