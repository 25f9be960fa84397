// Child processes on POSIX, where the child runs a function of the test's: its
// exit status and output, a time-out, and a crash turned into the program's
// line. (On Windows a child is the program started again; hashbench_check's
// tests run those.)
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(ChildProcess, GivesItsExitStatusAndWhatItWrote) {
  const ChildRun run = run_child_process(
      {},
      [] {
        child_write("one\n", 4);
        child_write("two\n", 4);
        return 7;
      },
      60);
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.output, "one\ntwo\n");
}

TEST(ChildProcess, IsStoppedAtItsTimeLimitKeepingWhatItWrote) {
  const ChildRun run = run_child_process(
      {},
      []() -> int {
        child_write("at 5\n", 5);
        for (;;) pause();
      },
      0.2);
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.status, SIGKILL);
  EXPECT_EQ(run.output, "at 5\n");
}

// The child leads a process group of its own, which a terminal's Ctrl-C to the
// parent's group does not reach and which the parent kills whole.
TEST(ChildProcess, RunsInAProcessGroupOfItsOwn) {
  const pid_t parent_group = getpgrp();
  const ChildRun run = run_child_process(
      {},
      [parent_group] {
        const bool own = getpgrp() == getpid() && getpgrp() != parent_group;
        child_write(own ? "own\n" : "shared\n", own ? 4 : 7);
        return 0;
      },
      60);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.output, "own\n");
}

std::size_t test_line(char* buf, std::uint64_t code, std::uintptr_t) {
  const char text[] = "crash ";
  std::memcpy(buf, text, sizeof text - 1);
  buf[sizeof text - 1] = static_cast<char>('0' + code % 10);
  buf[sizeof text] = '\n';
  return sizeof text + 1;
}

TEST(ChildProcess, ACrashEndsItWithTheProgramsLine) {
  const ChildRun run = run_child_process(
      {},
      [] {
        handle_crashes(test_line);
        raise(SIGILL);
        return 0;
      },
      60);
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "crash " + std::to_string(SIGILL % 10) + "\n");
  EXPECT_EQ(crash_name(SIGILL), "SIGILL");
}

}  // namespace
