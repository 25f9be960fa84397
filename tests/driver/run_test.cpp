// The run sequence against stand-in kernels: every cell's calls, pointer and
// length, the order of the cells and of the lines around them, the pool
// and how much of it is zeroed, all in a few seconds. The expected values are
// written here, not taken from the program's tables.
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "calibration.h"
#include "clock.h"
#include "expected_run.h"
#include "fixture.h"
#include "plan.h"
#include "program_cell.h"
#include "report.h"
#include "standin_kernels.h"

namespace {

constexpr std::size_t kAllocationBytes = 0x200000A2;
constexpr std::size_t kZeroedBytes = std::size_t{256} << 20;
constexpr unsigned char kPattern = 0xA5;

// The pool the run gets: memory already written with a pattern, so that only
// what the program itself zeroes reads as zero. Fresh memory would read as zero
// whether the program wrote it or not. It lies `pool_offset` bytes above a
// multiple of 64.
std::size_t pool_offset;
char* given_memory;
char* given_pool;
std::size_t requested_bytes;
void* patterned_pool(std::size_t bytes) {
  requested_bytes = bytes;
  given_memory = static_cast<char*>(std::malloc(bytes + 128));
  if (given_memory == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(given_memory);
  given_pool = given_memory + (64 - address % 64) % 64 + pool_offset;
  std::memset(given_pool, kPattern, bytes);
  return given_pool;
}
void* no_pool(std::size_t bytes) {
  requested_bytes = bytes;
  return nullptr;
}

// A wall clock that moves one second at every reading: the calibration's
// window opens and closes at once.
std::int64_t fake_seconds;
std::int64_t racing_wall_clock() { return fake_seconds++; }

// Where the run's output starts on the captured stdout, and how many bytes a
// line end takes there: two on a text-mode stream that writes CR LF (Windows).
long output_origin;
long line_end;

struct SequenceRun {
  int status;
  std::string output;
};

SequenceRun run_with(void* (*allocator)(std::size_t)) {
  forget_calls();
  pool_allocator = allocator;
  calibration_wall_clock = racing_wall_clock;
  fake_seconds = 1000;
  testing::internal::CaptureStdout();
  // One line end first, to see what it takes.
  std::fflush(stdout);
  const long before = std::ftell(stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  output_origin = std::ftell(stdout);
  line_end = output_origin - before;
  const int status = run_benchmark();
  std::fflush(stdout);
  SequenceRun run{status, testing::internal::GetCapturedStdout().substr(1)};
  pool_allocator = allocate_pool;
  calibration_wall_clock = wall_clock_seconds;
  return run;
}

// Offset of the first byte in [p, p + n) that is not `value`, or n.
std::size_t first_other(const char* p, std::size_t n, unsigned char value) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) != value) return i;
  return n;
}

// The bytes stdout holds once the first `length` bytes of the run's output
// `text` are written.
long bytes_written(const std::string& text, std::size_t length) {
  const auto lines = std::count(text.begin(), text.begin() + length, '\n');
  return output_origin + static_cast<long>(length) + lines * (line_end - 1);
}

// Offset just past the line that starts at `at`.
std::size_t next_line(const std::string& text, std::size_t at) {
  const std::size_t nl = text.find('\n', at);
  return nl == std::string::npos ? text.size() : nl + 1;
}

// The whole run for a pool that lies `offset` bytes above a multiple of 64.
void check_run(std::size_t offset) {
  const std::string preamble = saved_preamble();
  ASSERT_FALSE(preamble.empty()) << "no saved run to compare with";
  pool_offset = offset;
  const SequenceRun run = run_with(patterned_pool);
  EXPECT_EQ(run.status, 1);
  ASSERT_NE(given_memory, nullptr);
  EXPECT_EQ(requested_bytes, kAllocationBytes);

  // The pool start: the next multiple of 64 strictly above the allocation.
  const char* start = given_pool + (64 - offset);
  EXPECT_EQ(pool_start, start);

  // The preamble, then the lines before the first block.
  const std::string& out = run.output;
  ASSERT_EQ(out.substr(0, preamble.size()), preamble);
  char pool_line[128];
  std::snprintf(pool_line, sizeof pool_line,
                "Allocating HASH memory 512MB ... OK\n\n"
                "Memory pool starting address: %p ... 64 byte aligned, OK\n",
                static_cast<const void*>(start));
  std::size_t at = preamble.size();
  ASSERT_EQ(out.substr(at, std::strlen(pool_line)), pool_line);
  at += std::strlen(pool_line);

  // The CRC tables are built once, after the pool line and before the
  // calibration prints anything.
  EXPECT_EQ(crc_table_builds, 1);
  EXPECT_EQ(crc_tables_built_at, bytes_written(out, at));
  std::smatch m;
  const std::string info =
      out.substr(at, next_line(out, next_line(out, at + 1)) - at);
  EXPECT_TRUE(std::regex_match(
      info,
      std::regex("\nInfo1: One second seems to have [0-9,]+ clocks\\.\n"
                 "Info2: This CPU seems to be working at [0-9,]+ MHz\\.\n")))
      << info;
  at += info.size();

  // The blocks, each with a cell per kernel. Each cell's calls come after the
  // line before its report and before the report itself.
  const std::regex report(
      R"((.+): \((\d+(?:MB|KB)) block\); 65536MB (fetched|hashed) in (-?\d+) clocks or (.+)MB per clock\n)");
  std::size_t cell = 0;
  for (const ExpectedBlock& block : kBlocks) {
    const std::string header = std::string("\n") + block.header + "\n";
    ASSERT_EQ(out.substr(at, header.size()), header);
    at += header.size();
    for (const ExpectedKernel& kernel : kKernels) {
      SCOPED_TRACE(std::string(kernel.label) + " in the " + block.name +
                   " block");
      ASSERT_LT(cell, call_runs.size()) << "no calls for this cell";
      const CallRun& calls = call_runs[cell];
      EXPECT_STREQ(calls.kernel, kernel.label);
      EXPECT_EQ(calls.p, start);
      EXPECT_EQ(calls.length, block.length);
      EXPECT_EQ(calls.calls, block.calls);
      EXPECT_TRUE(calls.zero) << "the block was not all zero";
      EXPECT_EQ(calls.written, bytes_written(out, at));
      EXPECT_EQ(calls.digest, std::strcmp(kernel.label, "XXH_256") == 0
                                  ? digest_buffer
                                  : nullptr);
      const std::string line = out.substr(at, next_line(out, at) - at);
      ASSERT_TRUE(std::regex_match(line, m, report)) << line;
      EXPECT_EQ(m[1].str(), kernel.label);
      EXPECT_EQ(m[2].str(), block.name);
      EXPECT_EQ(m[3].str(), kernel.verb);
      EXPECT_EQ(m[5].str(), per_clock(std::stoi(m[4].str())));
      at += line.size();
      ++cell;
    }
  }
  EXPECT_EQ(call_runs.size(), std::size(kBlocks) * std::size(kKernels))
      << "calls beyond the last cell";
  EXPECT_EQ(at, out.size()) << "output after the last report line";

  // The last cell's state: the counter holds its calls, the sink its last
  // result.
  EXPECT_EQ(iteration_counter, 4u * 1024 * 1024);
  EXPECT_EQ(result_sink, (call_runs.back().last_result & 0x3FFFFFF) * 4);

  // The program zeroed exactly the 256 MiB from the pool start; the bytes
  // before it and after it are as they were given.
  EXPECT_EQ(first_other(given_pool,
                        static_cast<std::size_t>(start - given_pool), kPattern),
            static_cast<std::size_t>(start - given_pool));
  EXPECT_EQ(first_other(start, kZeroedBytes, 0), kZeroedBytes);
  const char* rest = start + kZeroedBytes;
  const std::size_t rest_bytes =
      kAllocationBytes - static_cast<std::size_t>(rest - given_pool);
  EXPECT_EQ(first_other(rest, rest_bytes, kPattern), rest_bytes);
  std::free(given_memory);
  given_memory = nullptr;
}

TEST(RunSequence, EveryCellCallsItsKernelAsItReports) {
  // An allocation on a 64-byte boundary still moves a whole 64 bytes; one 63
  // bytes past it moves one.
  for (std::size_t offset : {0, 63}) {
    SCOPED_TRACE("allocation " + std::to_string(offset) +
                 " bytes past a multiple of 64");
    check_run(offset);
  }
}

TEST(RunSequence, FailedAllocationEndsTheRun) {
  const std::string preamble = saved_preamble();
  ASSERT_FALSE(preamble.empty()) << "no saved run to compare with";
  const SequenceRun run = run_with(no_pool);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(requested_bytes, kAllocationBytes);
  EXPECT_EQ(run.output, preamble + kFailedAllocation);
  EXPECT_EQ(crc_table_builds, 0);
  EXPECT_TRUE(call_runs.empty());
}

TEST(PoolStart, IsTheNextMultipleOf64StrictlyAbove) {
  EXPECT_EQ(pool_start_for(0x1000),
            0x1040u);  // already aligned: a whole 64 bytes in
  EXPECT_EQ(pool_start_for(0x103F), 0x1040u);  // 63 past a multiple: 1 byte in
  EXPECT_EQ(pool_start_for(0x1010), 0x1040u);
  EXPECT_EQ(pool_start_for(0x1041), 0x1080u);
  // The largest block always fits in the zeroed part, which fits in the pool.
  EXPECT_GE(POOL_BYTES - 64, ZEROED_BYTES);
}

// The plan itself: every block moves 2^36 bytes, and what its lines print
// names its length and its number of calls.
TEST(RunPlan, BlocksPrintWhatTheyDo) {
  for (const Block& block : BLOCKS) {
    SCOPED_TRACE(block.name);
    EXPECT_EQ(std::uint64_t{block.length} * block.calls,
              std::uint64_t{1} << 36);
    const std::string_view name = block.name;
    const std::uint64_t unit = name.ends_with("MB")   ? 1u << 20
                               : name.ends_with("KB") ? 1u << 10
                                                      : 0;
    EXPECT_EQ(std::uint64_t(block.figure) * unit, block.length);
    char header[128];
    const char* format = block_header(block);
    ASSERT_NE(format, nullptr);
    std::snprintf(header, sizeof header, format, block.figure, 64);
    std::smatch m;
    const std::string text = header;
    ASSERT_TRUE(std::regex_match(
        text, m,
        std::regex(
            R"(\nFetching/Hashing a (\d+)(MB|KB) block ([0-9*]+) times (i\.e\. 64GB )?\.\.\.\n)")))
        << text;
    EXPECT_EQ(std::stoi(m[1].str()), block.figure);
    EXPECT_EQ(m[1].str() + m[2].str(), block.name);
    std::uint64_t product = 1;
    const std::string factors = m[3].str();
    for (std::size_t i = 0; i < factors.size();) {
      const std::size_t star = factors.find('*', i);
      product *= std::stoull(factors.substr(i, star - i));
      i = star == std::string::npos ? factors.size() : star + 1;
    }
    EXPECT_EQ(product, block.calls);
  }
  // The report's label and verb of each kernel, in the run's order.
  ASSERT_EQ(std::size(KERNELS), std::size(kKernels));
  for (std::size_t k = 0; k < std::size(KERNELS); ++k) {
    EXPECT_STREQ(KERNELS[k].label, kKernels[k].label);
    EXPECT_STREQ(KERNELS[k].verb, kKernels[k].verb) << kKernels[k].label;
  }
}

}  // namespace
