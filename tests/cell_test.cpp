// The measurement cell's bookkeeping and its report line.
#include "cell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "driver.h"

namespace {

// The tests drive measure, measure_xxh256 and report_cell through globals: pool_start or the two
// clocks go in, and iteration_counter, result_sink, digest_buffer and the captured line come out.
// A counting kernel stands in for a real hash, so the number of calls and the last arguments can
// be read back. Each test sets the globals it depends on first, and the two that lend a block set
// pool_start to null before that block is freed.
std::uint32_t calls_seen;
const char* pointer_seen;
std::uint32_t length_seen;

std::uint32_t counting_kernel(const char* p, std::uint32_t length) {
  pointer_seen = p;
  length_seen = length;
  return 0xF0000000u + ++calls_seen;
}

TEST(Cell, MakesEveryCallAndKeepsTheLastResult) {
  std::vector<char> block(64);
  pool_start = block.data();
  calls_seen = 0;
  testing::internal::CaptureStdout();
  measure<counting_kernel>("Counting", 48, 1000, 16, "KB", "hashed");
  const std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls_seen, 1000u);
  EXPECT_EQ(iteration_counter, 1000u);
  // The last call returns 0xF00003E8; the mask keeps its low 26 bits, 1000, so the sink must hold
  // 4000. The kernel's high bits are there to make a missing mask show.
  EXPECT_EQ(result_sink, ((0xF0000000u + 1000) & 0x3FFFFFF) * 4);
  EXPECT_EQ(pointer_seen, block.data());
  EXPECT_EQ(length_seen, 48u);
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(Counting: \(16KB block\); 65536MB hashed in (\d+) clocks or (\d+\.\d{3}|inf)MB per clock\n)")))
      << line;
  pool_start = nullptr;
}

TEST(Cell, ReportLineFromTheClocks) {
  const struct {
    std::int32_t start, end;
    const char* unit;
    const char* verb;
    const char* line;
  } cases[] = {
      {100, 103, "MB", "fetched",
       "L: (64MB block); 65536MB fetched in 3 clocks or 21845.334MB per "
       "clock\n"},
      {0, 15148, "KB", "hashed",
       "L: (64KB block); 65536MB hashed in 15148 clocks or 4.326MB per "
       "clock\n"},
      {5, 5, "MB", "hashed",
       "L: (64MB block); 65536MB hashed in 0 clocks or infMB per clock\n"},
      // A clock set back during a cell: negative figures, printed as they come.
      {10, 8, "MB", "hashed",
       "L: (64MB block); 65536MB hashed in -2 clocks or -32768.000MB per "
       "clock\n"},
      // Across the 32-bit wrap of the tick count.
      {INT32_MAX, INT32_MIN + 1, "MB", "hashed",
       "L: (64MB block); 65536MB hashed in 2 clocks or 32768.000MB per "
       "clock\n"},
  };
  for (const auto& c : cases) {
    start_clock = c.start;
    end_clock = c.end;
    testing::internal::CaptureStdout();
    // The rate is expected in single precision: the float nearest to 65536 / 3 is about
    // 21845.33398 and prints as 21845.334, where a double would print 21845.333.
    report_cell("L", 64, c.unit, c.verb);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

TEST(Cell, Xxh256CellLeavesTheSinkAlone) {
  std::vector<char> block(4096, 0);
  pool_start = block.data();
  result_sink = 0x1234;
  testing::internal::CaptureStdout();
  measure_xxh256("XXH_256", 4096, 3, 4, "KB", "hashed");
  const std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(iteration_counter, 3u);
  EXPECT_EQ(result_sink, 0x1234u);
  // 4096 bytes end in a whole 32-byte tail, so the digest depends on the block
  // alone.
  unsigned char expected[32] = {};
  XXH_256(block.data(), 4096, expected);
  EXPECT_EQ(std::memcmp(digest_buffer, expected, 32), 0);
  EXPECT_EQ(line.rfind("XXH_256: (4KB block); 65536MB hashed in ", 0), 0u)
      << line;
  pool_start = nullptr;
}

}  // namespace
