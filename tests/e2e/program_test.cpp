// The built hashbench program, end to end: the failure path and one complete
// run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"

namespace {

// What the child gets as descriptor 1: the pipe the parent reads, nothing at all, or a device on
// which every write fails for lack of space.
enum class Stdout { kPipe, kClosed, kDevFull };

// lines and alive run in parallel, one entry per newline. Text after the last newline shows up in
// output alone.
struct ProgramRun {
  std::vector<std::string> lines;  // every complete line, without its newline
  std::vector<bool>
      alive;           // whether the program was still running when it came
  std::string output;  // everything, as written
  int status = -1;     // the exit status, or -1 if it did not exit normally
};

// Runs hashbench with `args`, its address space limited to `address_space`
// bytes (0: unlimited), and collects what it writes.
ProgramRun run_program(const std::vector<std::string>& args,
                       rlim_t address_space, Stdout out = Stdout::kPipe) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    // Set in the child after the fork, so the limit carries over the exec but leaves the test
    // process alone.
    if (address_space != 0) {
      const rlimit limit{address_space, address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (out == Stdout::kPipe) dup2(fds[1], 1);
    if (out == Stdout::kClosed) close(1);
    if (out == Stdout::kDevFull) dup2(open("/dev/full", O_WRONLY), 1);
    // Descriptor 1 is a copy by now, so the program itself holds no stray pipe ends.
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv{const_cast<char*>(HASHBENCH_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(HASHBENCH_EXE, argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  // The parent has to drop its write end, or read() would never report the end of the output.
  close(fds[1]);
  ProgramRun run;
  bool reaped = false;
  int status = 0;
  std::string pending;
  char chunk[4096];
  for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) > 0;) {
    run.output.append(chunk, static_cast<std::size_t>(got));
    pending.append(chunk, static_cast<std::size_t>(got));
    // Asked after the read and before the split, so a line marked alive arrived while the program
    // was still running, not in a flush at exit. Once the child is reaped its pid must not be
    // waited for again.
    if (!reaped) reaped = waitpid(pid, &status, WNOHANG) == pid;
    // A chunk can end in mid-line: "ab\ncd" yields the line "ab" and keeps "cd" for the next read.
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      run.lines.push_back(pending.substr(0, nl));
      run.alive.push_back(!reaped);
      pending.erase(0, nl + 1);
    }
  }
  close(fds[0]);
  // The pipe can close before the program ends, at once if stdout is not the pipe, so this wait
  // blocks.
  if (!reaped) waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string preamble() {
  std::string text;
  for (const char* item : preamble_items) text += item;
  return text;
}

// 256 MiB for the whole address space, half of what the 512MB pool needs, so the allocation has to
// fail.
constexpr rlim_t kTooSmallForThePool = rlim_t{256} << 20;

TEST(FailedAllocation, PrintsThePreambleAndTheMessageOnly) {
  const std::string expected =
      preamble() +
      "Allocating HASH memory 512MB ... "
      "\nTarnwick: Needed memory allocation denied!\n\n";
  // The same output is expected with and without arguments.
  for (const auto& args : {std::vector<std::string>{},
                           std::vector<std::string>{"--help", "-x", "64"}}) {
    const ProgramRun run = run_program(args, kTooSmallForThePool);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 1);
  }
}

TEST(FailedAllocation, ExitsOneWhenStdoutIsUnusable) {
  for (Stdout out : {Stdout::kClosed, Stdout::kDevFull}) {
    // Nothing reaches the pipe in these two modes, which leaves the exit status as the one thing
    // to check.
    const ProgramRun run = run_program({}, kTooSmallForThePool, out);
    EXPECT_EQ(run.status, 1);
  }
}

struct Block {
  int figure;
  const char* unit;
  const char* header;
};

// In the order of the run, since the test walks the output with a single index. Each row comes to
// 65536MB in total, for example 128 KB times 512*1024.
const Block kBlocks[] = {
    {64, "MB", "Fetching/Hashing a 64MB block 1024 times i.e. 64GB ..."},
    {2, "MB", "Fetching/Hashing a 2MB block 32*1024 times ..."},
    {128, "KB", "Fetching/Hashing a 128KB block 512*1024 times ..."},
    {16, "KB", "Fetching/Hashing a 16KB block 4*1024*1024 times ..."},
};

// The order of the reports within each block.
const char* const kKernels[] = {
    "BURST_Read_4DWORDS",
    "BURST_Read_8DWORDSi",
    "XXH_256",
    "FNV1A_Suvelle",
    "FNV1A_CorvennaTRIADiiXMM",
    "FNV1A_CorvennaTRIADii",
    "FNV1A_CorvennaTRIAD",
    "FNV1A_Talvane",
    "FNV1A_Delmarth",
    "CRC32_SlicingBy8K2",
};

std::string verb_of(const std::string& label) {
  return label.rfind("BURST_Read_", 0) == 0 ? "fetched" : "hashed";
}

// Reads an integer written with comma grouping.
long long grouped(std::string text) {
  std::erase(text, ',');
  return std::stoll(text);
}

TEST(CompleteRun, PrintsEveryLineInOrder) {
  const ProgramRun run = run_program({}, 0);
  // A complete run exits with 1 too, just as a failed allocation does, so the status does not tell
  // them apart.
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.output.substr(0, preamble().size()), preamble());

  // The preamble is 130 items; two of them end in an empty line.
  std::size_t at = 0;
  // Stops at index 132, the first line after the preamble, or at the end of a shorter output,
  // which the next assertion catches.
  for (std::size_t newlines = 0; at < run.lines.size() && newlines < 132; ++at)
    ++newlines;
  const auto& lines = run.lines;
  ASSERT_GT(lines.size(), at + 6);
  EXPECT_EQ(lines[at++], "Allocating HASH memory 512MB ... OK");
  EXPECT_EQ(lines[at++], "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      lines[at], m,
      std::regex(
          R"(Memory pool starting address: 0x([0-9a-f]+) \.\.\. 64 byte aligned, OK)")))
      << lines[at];
  EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16) % 64, 0u);
  ++at;
  EXPECT_EQ(lines[at++], "");
  ASSERT_TRUE(std::regex_match(
      lines[at], m,
      std::regex(R"(Info1: One second seems to have ([0-9,]+) clocks\.)")))
      << lines[at];
  EXPECT_NEAR(grouped(m[1].str()), 1000, 50);
  ++at;
  ASSERT_TRUE(std::regex_match(
      lines[at], m,
      std::regex(R"(Info2: This CPU seems to be working at ([0-9,]+) MHz\.)")))
      << lines[at];
  EXPECT_GT(grouped(m[1].str()), 100);
  ++at;

  // The clocks may carry a minus sign, so a negative count still parses and fails at its own check
  // below. The rate is matched loosely here and compared exactly later.
  const std::regex report(
      R"(([A-Za-z0-9_]+): \((\d+)(MB|KB) block\); 65536MB (fetched|hashed) in (-?\d+) clocks or (.+)MB per clock)");
  int reports = 0;
  for (const Block& block : kBlocks) {
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], block.header);
    for (const char* kernel : kKernels) {
      ASSERT_LT(at, lines.size());
      SCOPED_TRACE(lines[at]);
      ASSERT_TRUE(std::regex_match(lines[at], m, report));
      EXPECT_EQ(m[1].str(), kernel);
      EXPECT_EQ(std::stoi(m[2].str()), block.figure);
      EXPECT_EQ(m[3].str(), block.unit);
      EXPECT_EQ(m[4].str(), verb_of(kernel));
      const int clocks = std::stoi(m[5].str());
      // 64 GB in under 200 ms would be over 300 GB/s: calls were dropped.
      EXPECT_GE(clocks, 200);
      char figure[64];
      // Divided in float and then widened, because a division in double could round differently in
      // the third decimal. 2000 clocks give 32.768.
      std::snprintf(figure, sizeof figure, "%.3f",
                    static_cast<double>(65536.0f / static_cast<float>(clocks)));
      EXPECT_EQ(m[6].str(), figure);
      // Every line but the last reaches the pipe while the run goes on.
      if (reports + 1 <
          static_cast<int>(std::size(kBlocks) * std::size(kKernels))) {
        // The 40th and last report is exempt, as the program may have exited by the time it is
        // read.
        EXPECT_TRUE(run.alive[at]) << "line held back until exit";
      }
      ++reports;
      ++at;
    }
  }
  EXPECT_EQ(at, lines.size()) << "unexpected lines after the last report";
  // A last line without its newline would be absent from lines, so the raw output is checked as
  // well.
  EXPECT_EQ(run.output.back(), '\n');
}

}  // namespace
