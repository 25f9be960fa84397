// The built hashbench program, end to end: the failure path, the start of a
// run and one complete run.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "expected_run.h"
#include "fixture.h"
#include "launch.h"

namespace {

// The preamble as a real machine's saved run holds it, not the program's own
// table.
std::string preamble() {
  std::string text = saved_preamble();
  if (text.empty()) ADD_FAILURE() << "no saved run to compare with";
  return text;
}

constexpr std::size_t kTooSmallForThePool = std::size_t{256} << 20;

// The output with LF line ends in place of the platform's own (CR LF where
// stdout is in text mode, as on Windows). Any other line end is a fault: a bare
// LF among CR LF fails here, and a CR on Linux stays in the text, where the
// comparisons see it.
std::string with_lf_line_ends(const std::string& output) {
  const std::string native = native_line_end();
  if (native == "\n") return output;
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const bool ends_line = output[i] == '\n';
    if (ends_line && (i == 0 || output[i - 1] != '\r')) {
      ADD_FAILURE() << "a bare LF among CR LF line ends at byte " << i;
      return text;
    }
    if (ends_line) text.pop_back();  // the CR
    text += output[i];
  }
  return text;
}

TEST(FailedAllocation, PrintsThePreambleAndTheMessageOnly) {
  if (const char* why = why_no_address_space_limit()) GTEST_SKIP() << why;
  const std::string expected = preamble() + kFailedAllocation;
  for (const auto& args : {std::vector<std::string>{},
                           std::vector<std::string>{"--help", "-x", "64"}}) {
    const ProgramRun run =
        run_program({.args = args, .address_space = kTooSmallForThePool});
    EXPECT_EQ(with_lf_line_ends(run.output), expected);
    EXPECT_EQ(run.status, 1);
  }
}

TEST(FailedAllocation, ExitsOneWhenStdoutIsUnusable) {
  if (const char* why = why_no_address_space_limit()) GTEST_SKIP() << why;
  for (Stdout out : {Stdout::kClosed, Stdout::kDevFull}) {
    const ProgramRun run =
        run_program({.address_space = kTooSmallForThePool, .out = out});
    EXPECT_EQ(run.status, 1);
  }
}

// Reads an integer written with comma grouping.
long long grouped(std::string text) {
  std::erase(text, ',');
  return std::stoll(text);
}

// Checks the lines between the preamble and the first block against what a
// run must print there; `at` is the first line after the preamble and ends
// after the Info2 line.
void expect_pool_and_calibration(const std::vector<std::string>& lines,
                                 std::size_t& at) {
  ASSERT_GT(lines.size(), at + 5);
  EXPECT_EQ(lines[at++], "Allocating HASH memory 512MB ... OK");
  EXPECT_EQ(lines[at++], "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      lines[at], m,
      std::regex(
          R"(Memory pool starting address: (?:0x)?([0-9A-Fa-f]+) \.\.\. 64 byte aligned, OK)")))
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
  // Positive only: on aarch64 Info2 is the generic timer's rate, tens of MHz on
  // many machines (62 under qemu-user).
  EXPECT_GT(grouped(m[1].str()), 0);
  ++at;
}

// The preamble's 130 items make 132 lines: two of them end in an empty line.
constexpr std::size_t kPreambleLines = 132;

// The run up to its first report line, then ended: a few seconds where a
// complete run takes minutes (about 20 s under qemu-user, where a complete run
// takes some 20 minutes).
TEST(StartOfRun, PrintsPoolCalibrationAndTheFirstLine) {
  const std::regex first_report(
      R"(BURST_Read_4DWORDS: \(64MB block\); 65536MB fetched in (\d+) clocks or ([0-9.]+)MB per clock)");
  // The preamble quotes a line of the same shape from the reference machine.
  std::size_t seen = 0;
  const ProgramRun run = run_program({.stop_at = [&](const std::string& line) {
    return ++seen > kPreambleLines && std::regex_match(line, first_report);
  }});
  const std::string output = with_lf_line_ends(run.output);
  ASSERT_EQ(output.substr(0, preamble().size()), preamble());
  std::size_t at = kPreambleLines;
  expect_pool_and_calibration(run.lines, at);
  ASSERT_EQ(run.lines.size(), at + 3) << "the run did not reach its first line";
  EXPECT_EQ(run.status, -1) << "the program did not run on to the rest";
  EXPECT_EQ(run.lines[at++], "");
  EXPECT_EQ(run.lines[at++], kBlocks[0].header);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.lines[at], m, first_report));
  const int clocks = std::stoi(m[1].str());
  EXPECT_GE(clocks, 200) << "64 GB in under 200 ms: calls were dropped";
  EXPECT_EQ(m[2].str(), per_clock(clocks));
}

TEST(CompleteRun, PrintsEveryLineInOrder) {
  const ProgramRun run = run_program({});
  EXPECT_EQ(run.status, 1);
  const std::string output = with_lf_line_ends(run.output);
  ASSERT_EQ(output.substr(0, preamble().size()), preamble());

  std::size_t at = kPreambleLines;
  const auto& lines = run.lines;
  expect_pool_and_calibration(lines, at);
  std::smatch m;

  const std::regex report(
      R"(([A-Za-z0-9_]+): \((\d+(?:MB|KB)) block\); 65536MB (fetched|hashed) in (-?\d+) clocks or (.+)MB per clock)");
  int reports = 0;
  for (const ExpectedBlock& block : kBlocks) {
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], block.header);
    for (const ExpectedKernel& kernel : kKernels) {
      ASSERT_LT(at, lines.size());
      SCOPED_TRACE(lines[at]);
      ASSERT_TRUE(std::regex_match(lines[at], m, report));
      EXPECT_EQ(m[1].str(), kernel.label);
      EXPECT_EQ(m[2].str(), block.name);
      EXPECT_EQ(m[3].str(), kernel.verb);
      const int clocks = std::stoi(m[4].str());
      // 64 GB in under 200 ms would be over 300 GB/s: calls were dropped.
      EXPECT_GE(clocks, 200);
      EXPECT_EQ(m[5].str(), per_clock(clocks));
      // Every line but the last reaches the pipe while the run goes on.
      if (reports + 1 <
          static_cast<int>(std::size(kBlocks) * std::size(kKernels))) {
        EXPECT_TRUE(run.alive[at]) << "line held back until exit";
      }
      ++reports;
      ++at;
    }
  }
  EXPECT_EQ(at, lines.size()) << "unexpected lines after the last report";
  EXPECT_EQ(output.back(), '\n');
}

}  // namespace
