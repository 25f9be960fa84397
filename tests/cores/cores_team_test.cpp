// hashbench_cores's threads against stand-in kernels: every thread makes
// exactly its calls on its own block, on the CPU it was pinned to, none timed
// before the barrier lets it go; the slots lie on 128-byte lines of their
// own; a refused pinning or block is the team's error; and the cell's time is
// the slowest thread's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cells.h"
#include "cores_standins.h"
#include "kernel_table.h"
#include "placement.h"
#include "plan.h"
#include "team.h"
#include "topology.h"

namespace {

// The plan's blocks, by name, written here rather than taken from the plan.
constexpr std::uint32_t k16KB = 0x4000;
constexpr std::uint32_t k128KB = 0x20000;
constexpr std::uint32_t k2MB = 0x200000;

const Topology& topology() {
  static const Topology machine;
  return machine;
}

// The first `threads` CPUs of the default order, fewer if the process may
// use fewer.
std::vector<Pu> first_cpus(std::size_t threads) {
  std::vector<Pu> order = thread_order(topology().pus(), false);
  order.resize(std::min(order.size(), threads));
  return order;
}

struct TeamCase {
  const char* kernel;
  std::uint32_t length;
  std::uint32_t calls;
  std::size_t threads;
  bool shared;
};

const TeamCase TEAM_CASES[] = {
    {"FNV1A_Talvane", k16KB, 7, 2, false},
    {"XXH_256", k128KB, 3, 4, false},
    {"CRC32_SlicingBy8K2", k16KB, 5, 3, true},
    {"BURST_Read_8DWORDSi", k2MB, 2, 2, true},
    {"FNV1A_CorvennaTRIADiiXMM", k16KB, 1, 15, false},
};

void PrintTo(const TeamCase& c, std::ostream* os) {
  *os << c.kernel << ", " << c.length << " bytes, " << c.calls << " calls, "
      << c.threads << (c.shared ? " threads, shared" : " threads");
}

class TeamCases : public testing::TestWithParam<TeamCase> {};

TEST_P(TeamCases, EveryThreadMakesItsCallsOnItsOwnCpuAfterTheRelease) {
  const TeamCase& c = GetParam();
  ASSERT_TRUE(topology().error().empty()) << topology().error();
  const std::vector<Pu> cpus = first_cpus(c.threads);
  Team team(topology(), cpus, c.length, c.shared);
  ASSERT_TRUE(team.error().empty()) << team.error();
  ASSERT_EQ(team.size(), cpus.size());

  forget_thread_calls();
  const std::size_t k = kernel_index(c.kernel);
  const CellRun run = team.run({.cell = KERNEL_CELLS[k]}, c.length, c.calls);
  const std::vector<ThreadCalls> calls = thread_calls();

  // One entry per thread: its warm-up call and its timed ones, on its block.
  ASSERT_EQ(calls.size(), team.size());
  std::set<int> pinned, seen;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < team.size(); ++i) pinned.insert(team.cpu(i).cpu);
  for (const ThreadCalls& t : calls) {
    EXPECT_STREQ(t.kernel, c.kernel);
    EXPECT_FALSE(t.mixed);
    EXPECT_EQ(t.calls, 1u + c.calls);
    EXPECT_EQ(t.length, c.length);
    EXPECT_EQ(t.bytes, (1u + c.calls) * std::uint64_t{c.length});
    bytes += t.bytes;
    // Its block is the slot's of the thread pinned where it ran.
    std::size_t i = 0;
    while (i < team.size() && team.cpu(i).cpu != t.cpu_at[1]) ++i;
    ASSERT_LT(i, team.size())
        << "a call on CPU " << t.cpu_at[1] << ", where no thread was pinned";
    EXPECT_EQ(t.p, team.slot(i).block);
    EXPECT_EQ(t.cpu_at[0], t.cpu_at[1]);
    seen.insert(t.cpu_at[1]);
    // The warm-up came before the release, the first timed call after it.
    EXPECT_LT(t.clock_at[0], run.release);
    EXPECT_GE(t.clock_at[1], run.release);
  }
  EXPECT_EQ(seen, pinned);  // every CPU once: all distinct
  EXPECT_EQ(bytes, team.size() * (1u + c.calls) * std::uint64_t{c.length});

  std::set<const char*> blocks;
  for (std::size_t i = 0; i < team.size(); ++i) {
    EXPECT_EQ(team.slot(i).cpu_seen, team.cpu(i).cpu);
    EXPECT_EQ(team.slot(i).iteration_counter, c.calls);
    EXPECT_GE(run.starts[i], run.release);
    EXPECT_GE(run.ends[i], run.starts[i]);
    blocks.insert(team.slot(i).block);
  }
  EXPECT_EQ(blocks.size(), c.shared ? 1u : team.size());
}

INSTANTIATE_TEST_SUITE_P(Cells, TeamCases, testing::ValuesIn(TEAM_CASES),
                         [](const testing::TestParamInfo<TeamCase>& param) {
                           return std::string(param.param.kernel) + "_" +
                                  std::to_string(param.index);
                         });

// No two threads' slots share a 128-byte line (slot.h holds each slot to one).
TEST(Team, EachSlotIsALineOfItsOwn) {
  const std::vector<Pu> cpus = first_cpus(4);
  Team team(topology(), cpus, k16KB, false);
  ASSERT_TRUE(team.error().empty()) << team.error();
  std::set<std::uintptr_t> lines;
  for (std::size_t i = 0; i < team.size(); ++i)
    lines.insert(reinterpret_cast<std::uintptr_t>(&team.slot(i)) / 128);
  EXPECT_EQ(lines.size(), team.size());
}

// A team whose pinning is refused, or whose pages cannot be had, says so and
// runs nothing; its threads still end.
bool refuse_second_pin(const Topology&, int, std::string& why) {
  static std::atomic<int> pins{0};
  if (pins.fetch_add(1) % 3 != 1) return true;
  why = "the system refused the pinning";
  return false;
}
void* no_pages(std::size_t) { return nullptr; }

TEST(Team, RefusedPinningOrMemoryIsItsError) {
  const Pu pu = first_cpus(1).front();
  const auto saved_pin = pin_thread;
  const auto saved_pages = take_pages;
  struct Case {
    bool refuse_pin;
    bool shared;
    const char* error;
  };
  for (const Case& c : {Case{true, false, "the system refused the pinning"},
                        Case{false, false, "no memory for a thread's block"},
                        Case{false, true, "no memory for the shared block"}}) {
    pin_thread = c.refuse_pin ? refuse_second_pin : saved_pin;
    take_pages = c.refuse_pin ? saved_pages : no_pages;
    forget_thread_calls();
    {
      // Three threads on one CPU: the seam, not the machine, refuses.
      Team team(topology(), {pu, pu, pu}, k16KB, c.shared);
      EXPECT_EQ(team.error(), c.error);
    }
    pin_thread = saved_pin;
    take_pages = saved_pages;
    EXPECT_TRUE(thread_calls().empty());
  }
}

// A thread held back in its first timed call finishes last: the cell's time
// runs from the release to its end, and the others' own times are shorter.
TEST(Team, TheHeldBackThreadsTimeIsTheCellsTime) {
  constexpr auto kDelay = std::chrono::milliseconds(300);
  const std::vector<Pu> cpus = first_cpus(3);
  Team team(topology(), cpus, k16KB, false);
  ASSERT_TRUE(team.error().empty()) << team.error();
  const std::size_t held = team.size() - 1;
  hold_back(team.slot(held).block, kDelay);
  const CellRun run =
      team.run({.cell = KERNEL_CELLS[kernel_index("FNV1A_Talvane")]}, k16KB, 3);
  hold_back(nullptr, {});

  const double delay = std::chrono::duration<double>(kDelay).count();
  EXPECT_GE(run.thread_seconds(held), delay);
  EXPECT_GE(run.seconds(), delay);
  EXPECT_EQ(run.seconds(),
            static_cast<double>(run.ends[held] - run.release) * 1e-9);
  for (std::size_t i = 0; i < team.size(); ++i) {
    EXPECT_LE(run.ends[i], run.ends[held]);
    if (i != held) {
      EXPECT_LT(run.thread_seconds(i), delay);
    }
  }
}

// The clock probes fill every slot's clock.
TEST(Team, TheClockIsMeasuredAloneAndOnEveryThread) {
  Team team(topology(), first_cpus(2), k16KB, false);
  ASSERT_TRUE(team.error().empty()) << team.error();
  EXPECT_GT(team.clock_alone(), 0);
  team.clock_together();
  for (std::size_t i = 0; i < team.size(); ++i)
    EXPECT_GT(team.slot(i).clock_hz, 0);
}

// The read ceiling is timed as the kernels are: every call, on every thread.
TEST(Team, TheCeilingCellMakesEveryCall) {
  Team team(topology(), first_cpus(2), k16KB, false);
  ASSERT_TRUE(team.error().empty()) << team.error();
  const CellRun run = team.run({.cell = ceiling_cell}, k16KB, 9);
  for (std::size_t i = 0; i < team.size(); ++i) {
    EXPECT_EQ(team.slot(i).iteration_counter, 9u);
    EXPECT_GE(run.starts[i], run.release);
  }
}

}  // namespace
