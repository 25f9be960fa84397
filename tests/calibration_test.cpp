// The calibration lines, and the waits with wall clocks that misbehave.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "clock.h"
#include "driver.h"

namespace {

std::string printed(std::int32_t ticks, std::uint64_t tsc_total) {
  time_stamp_total = tsc_total;
  testing::internal::CaptureStdout();
  print_calibration(ticks);
  return testing::internal::GetCapturedStdout();
}

TEST(Calibration, Lines) {
  EXPECT_EQ(printed(2001, 4389400000),
            "\nInfo1: One second seems to have 1,000 clocks.\n"
            "Info2: This CPU seems to be working at 2,194 MHz.\n");
  EXPECT_EQ(printed(2000, 1999999),
            "\nInfo1: One second seems to have 1,000 clocks.\n"
            "Info2: This CPU seems to be working at 0 MHz.\n");
  // A count that went backwards is shown as the unsigned number its sign
  // makes; an odd one is halved toward zero first.
  const struct {
    std::int32_t ticks;
    const char* info1;
  } negative[] = {
      {-2, "18,446,744,073,709,551,615"},
      {-3, "18,446,744,073,709,551,615"},
      {-5, "18,446,744,073,709,551,614"},
      {-1, "0"},
  };
  for (const auto& c : negative) {
    EXPECT_EQ(printed(c.ticks, 0),
              std::string("\nInfo1: One second seems to have ") + c.info1 +
                  " clocks.\nInfo2: This CPU seems to be working at 0 MHz.\n")
        << c.ticks << " ticks";
  }
}

// Fake wall clocks: each starts at second 1000 and behaves as its name says.
std::int32_t fake_origin;
std::int64_t seconds_since_origin() {
  return 1000 + ticks_between(fake_origin, elapsed_ms()) / 1000;
}
std::int64_t honest() { return seconds_since_origin(); }
std::int64_t
stepped_forward() {  // jumps ten seconds ahead half a second into the window
  const std::int64_t s = seconds_since_origin();
  return ticks_between(fake_origin, elapsed_ms()) > 1500 ? s + 10 : s;
}
std::int64_t set_back() {  // an hour back once the window is open
  const std::int64_t s = seconds_since_origin();
  return ticks_between(fake_origin, elapsed_ms()) > 1500 ? s - 3600 : s;
}
std::int64_t frozen() { return 1000; }

// The first wall-clock boundary comes just under a second after the first
// reading: the wait must last that long and open the window there.
TEST(Calibration, LateBoundaryStillOpensTheWindow) {
  fake_origin = ticks_between(10, elapsed_ms());
  calibration_wall_clock = honest;
  const std::int32_t started = elapsed_ms();
  const std::int32_t ticks = calibration_window();
  const std::int32_t took = ticks_between(started, elapsed_ms());
  calibration_wall_clock = wall_clock_seconds;
  EXPECT_EQ(calibration_second, 1001);
  EXPECT_GE(ticks, 1950);
  EXPECT_LE(ticks, 2100);
  EXPECT_GE(took, 2900);
}

struct WindowCase {
  const char* name;
  std::int64_t (*wall_clock)();
  std::int32_t min_ms, max_ms;  // how long the window may last
};

TEST(Calibration, WindowEndsWhateverTheWallClockDoes) {
  const WindowCase cases[] = {
      {"honest", honest, 1950, 2100},
      {"stepped forward", stepped_forward, 1950, 2100},
      {"set back", set_back, 1950, 2100},
      {"frozen", frozen, 2950, 3100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start half a second before a fake second boundary.
    fake_origin = ticks_between(500, elapsed_ms());
    calibration_wall_clock = c.wall_clock;
    time_stamp_total = 0;
    const std::int32_t started = elapsed_ms();
    const std::int32_t ticks = calibration_window();
    const std::int32_t took = ticks_between(started, elapsed_ms());
    EXPECT_GE(ticks, c.min_ms);
    EXPECT_LE(ticks, c.max_ms);
    EXPECT_LE(took, c.max_ms + 1200);
    EXPECT_GT(time_stamp_total, 0u);
  }
  calibration_wall_clock = wall_clock_seconds;
}

}  // namespace
