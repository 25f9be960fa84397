// The report line that follows a cell, from the clocks the cell left.
#include "report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "program_cell.h"

namespace {

std::string figure(std::int32_t clocks) {
  char text[64];
  // Widening to double is exact, so the three decimals still show the rounding of the
  // single-precision quotient.
  std::snprintf(text, sizeof text, "%.3f",
                static_cast<double>(mb_per_clock(clocks)));
  return text;
}

TEST(MbPerClock, IsASinglePrecisionQuotient) {
  // Floats near 21845 lie 1/512 apart, so 65536/3 rounds to 21845.333984375, which prints as .334.
  EXPECT_EQ(figure(3), "21845.334");  // a double quotient would print 21845.333
  EXPECT_EQ(figure(15148), "4.326");
  EXPECT_EQ(figure(65536), "1.000");
  EXPECT_EQ(figure(1), "65536.000");
  // Zero clocks must pass through the division as infinity, with no special case.
  EXPECT_EQ(figure(0), "inf");
  EXPECT_EQ(figure(-2), "-32768.000");
}

TEST(Report, LineFromTheClocks) {
  const struct {
    // The wrap case runs from 2147483647 to -2147483647: a plain signed subtraction would
    // overflow, while the difference modulo 2^32 is 2.
    std::int32_t start, end;
    const char* block;
    const char* verb;
    const char* line;
  } cases[] = {
      {100, 103, "64MB", "fetched",
       "L: (64MB block); 65536MB fetched in 3 clocks or 21845.334MB per "
       "clock\n"},
      {0, 15148, "64KB", "hashed",
       "L: (64KB block); 65536MB hashed in 15148 clocks or 4.326MB per "
       "clock\n"},
      {7, 65543, "64KB", "hashed",
       "L: (64KB block); 65536MB hashed in 65536 clocks or 1.000MB per "
       "clock\n"},
      {0, 1, "64MB", "hashed",
       "L: (64MB block); 65536MB hashed in 1 clocks or 65536.000MB per "
       "clock\n"},
      {5, 5, "64MB", "hashed",
       "L: (64MB block); 65536MB hashed in 0 clocks or infMB per clock\n"},
      // A clock set back during a cell: negative figures, printed as they come.
      {10, 8, "64MB", "hashed",
       "L: (64MB block); 65536MB hashed in -2 clocks or -32768.000MB per "
       "clock\n"},
      // Across the 32-bit wrap of the tick count.
      {INT32_MAX, INT32_MIN + 1, "64MB", "hashed",
       "L: (64MB block); 65536MB hashed in 2 clocks or 32768.000MB per "
       "clock\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // report_cell takes no clock arguments, so both globals must be set before the call.
    start_clock = c.start;
    end_clock = c.end;
    testing::internal::CaptureStdout();
    // The line's 65536MB holds even with both leading Block values zero.
    report_cell(KernelEntry{"L", c.verb}, Block{0, 0, 64, c.block});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    // Exact comparison works because a double holds every 32-bit tick difference without rounding.
    EXPECT_EQ(elapsed_clocks,
              static_cast<double>(ticks_between(c.start, c.end)));
  }
}

}  // namespace
