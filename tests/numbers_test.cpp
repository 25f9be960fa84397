// The figures the report prints: grouped numbers, MB per clock, the pool start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver.h"

namespace {

TEST(GroupedNumber, Values) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {4389400000 / 2000000, "2,194"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) {
    char buffer[27];
    EXPECT_STREQ(format_grouped(c.value, buffer), c.text) << c.value;
  }
}

TEST(GroupedNumber, TextEndsAtTheBufferEnd) {
  char buffer[27];
  // The widest value fills offsets 0 to 25 and is returned at offset 0.
  EXPECT_EQ(format_grouped(18446744073709551615ull, buffer), buffer);
  const char* text = format_grouped(1234567, buffer);
  EXPECT_EQ(text, buffer + 26 - 9);
  EXPECT_EQ(buffer[26], '\0');
}

std::string figure(std::int32_t clocks) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f",
                static_cast<double>(mb_per_clock(clocks)));
  return text;
}

TEST(MbPerClock, IsASinglePrecisionQuotient) {
  EXPECT_EQ(figure(3), "21845.334");  // a double quotient would print 21845.333
  EXPECT_EQ(figure(15148), "4.326");
  EXPECT_EQ(figure(65536), "1.000");
  EXPECT_EQ(figure(1), "65536.000");
  EXPECT_EQ(figure(0), "inf");
  EXPECT_EQ(figure(-2), "-32768.000");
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

}  // namespace
