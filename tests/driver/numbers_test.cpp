// The grouped numbers of the calibration lines.
#include <gtest/gtest.h>

#include <cstdint>

#include "calibration.h"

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

}  // namespace
