// The calibration: its two lines, and its waits against fake clocks, each
// bound at its edge, so that no test waits in real time but the one that
// checks the real clocks.
#include "calibration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "clock.h"

namespace {

std::string printed(CalibrationWindow window, std::uint64_t tsc_total) {
  time_stamp_total = tsc_total;
  testing::internal::CaptureStdout();
  print_calibration(window);
  return testing::internal::GetCapturedStdout();
}

std::string lines(const char* info1, const char* info2) {
  return std::string("\nInfo1: One second seems to have ") + info1 +
         " clocks.\nInfo2: This CPU seems to be working at " + info2 +
         " MHz.\n";
}

TEST(Calibration, Lines) {
  const struct {
    CalibrationWindow window;
    std::uint64_t tsc_total;
    const char* info1;
    const char* info2;
  } cases[] = {
      {{2001, 2}, 4389400000, "1,000", "2,194"},
      {{2000, 2}, 1999999, "1,000", "0"},
      // A window that a stalled wall clock held open for three seconds.
      {{3000, 3}, 6584100000, "1,000", "2,194"},
      {{3002, 3}, 2999999, "1,000", "0"},
      // A count that went backwards is shown as the unsigned number its sign
      // makes; an odd one is halved toward zero first.
      {{-2, 2}, 0, "18,446,744,073,709,551,615", "0"},
      {{-3, 2}, 0, "18,446,744,073,709,551,615", "0"},
      {{-5, 2}, 0, "18,446,744,073,709,551,614", "0"},
      {{-1, 2}, 0, "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.ticks) + " ticks in " +
                 std::to_string(c.window.seconds) + " s");
    EXPECT_EQ(printed(c.window, c.tsc_total), lines(c.info1, c.info2));
  }
}

// ---- Fake clocks

// Fake time in milliseconds. The calibration polls the wall clock in a tight
// loop, so every wall-clock reading moves it on by one millisecond; a reading
// of the monotonic clock only tells it.
std::int32_t now_ms;
std::int32_t fake_monotonic() { return now_ms; }

// A fake wall clock: second 1000 until `boundary_ms`, then one second more
// every `period_ms`. It may also jump by `jump` seconds at `jump_ms`.
struct WallClock {
  std::int32_t boundary_ms;
  std::int32_t period_ms = 1000;
  std::int32_t jump_ms = -1;
  std::int64_t jump = 0;
};
WallClock wall;

std::int64_t fake_wall() {
  const std::int32_t t = now_ms++;
  std::int64_t s = 1000;
  if (t >= wall.boundary_ms) s = 1001 + (t - wall.boundary_ms) / wall.period_ms;
  if (wall.jump_ms >= 0 && t >= wall.jump_ms) s += wall.jump;
  return s;
}

// The window measured with the fake clocks from time 0; the default clocks
// are put back afterwards.
CalibrationWindow measure(const WallClock& w) {
  wall = w;
  now_ms = 0;
  calibration_wall_clock = fake_wall;
  calibration_monotonic_clock = fake_monotonic;
  time_stamp_total = 0;
  const CalibrationWindow window = calibration_window();
  calibration_wall_clock = wall_clock_seconds;
  calibration_monotonic_clock = elapsed_ms;
  return window;
}

// The first wait: a boundary that comes within 1100 ms of the wait's start
// opens the window; a later one is not waited for, and the window opens in
// second 1000, where the wait gave up. A boundary 1050 ms after the wait starts
// still opens the window in the next second.
TEST(Calibration, BoundaryWaitEndsAtItsBound) {
  static_assert(BOUNDARY_WAIT_MS == 1100);
  const struct {
    std::int32_t boundary_ms;  // after the first reading
    std::int64_t second;       // the second the window opens in
    std::int32_t opens_at_ms;  // by the monotonic clock
  } cases[] = {
      {1, 1001, 2},       {1050, 1001, 1051}, {1099, 1001, 1100},
      {1100, 1001, 1101}, {1101, 1000, 1101}, {5000, 1000, 1101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("boundary at " + std::to_string(c.boundary_ms) + " ms");
    measure({c.boundary_ms});
    EXPECT_EQ(calibration_second, c.second);
    EXPECT_EQ(calibration_start_clock, c.opens_at_ms);
  }
}

// The window: two wall-clock seconds by the wall clock; 2000 ms by the
// monotonic clock once the wall clock has left those seconds; and 3000 ms,
// counted as three seconds, while it stays inside them.
TEST(Calibration, WindowEndsAtEachBound) {
  static_assert(WINDOW_MS == 2000 && STALLED_WINDOW_MS == 3000);
  constexpr std::int32_t b = 10;  // the boundary that opens the window ...
  constexpr std::int32_t open = b + 1;  // ... one reading before it opens
  const struct {
    const char* name;
    WallClock wall;
    CalibrationWindow window;
  } cases[] = {
      {"honest", {b}, {2000, 2}},
      // Seconds that last longer, up to the stalled bound: still two seconds.
      {"slow", {b, 1200}, {2400, 2}},
      {"as slow as the stalled bound allows", {b, 1500}, {3000, 2}},
      // One millisecond slower: the stalled bound ends the window.
      {"just too slow", {b, 1501}, {3000, 3}},
      {"frozen", {b, 1000000}, {3000, 3}},
      // Leaves the window's seconds, forward or back, and never comes back.
      {"jumps forward", {b, 1000, open + 500, 10}, {2000, 2}},
      {"set back an hour", {b, 1000, open + 500, -3600}, {2000, 2}},
      // A slow clock that leaves them one millisecond before the window's
      // bound ends there; one that leaves one millisecond after it, at once.
      {"slow, jumps forward at 1999 ms", {b, 1200, open + 1999, 10}, {2000, 2}},
      {"slow, jumps forward at 2001 ms", {b, 1200, open + 2001, 10}, {2002, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CalibrationWindow window = measure(c.wall);
    EXPECT_EQ(calibration_start_clock, open);
    EXPECT_EQ(window.ticks, c.window.ticks);
    EXPECT_EQ(window.seconds, c.window.seconds);
    EXPECT_GT(time_stamp_total, 0u);
  }
}

// The default clocks follow time that passes while the process sleeps, as
// processor time would not, and no faster than it passes. The monotonic clock
// needs a sleep of a few milliseconds to show it.
TEST(Calibration, DefaultMonotonicClockFollowsASleep) {
  EXPECT_EQ(calibration_monotonic_clock, elapsed_ms);
  using namespace std::chrono;
  const auto start = steady_clock::now();
  const std::int32_t ms_before = elapsed_ms();
  std::this_thread::sleep_for(milliseconds(5));
  const std::int32_t slept = ticks_between(ms_before, elapsed_ms());
  const auto passed = duration_cast<milliseconds>(steady_clock::now() - start);
  // Whole milliseconds at both ends: at most one off the steady clock.
  EXPECT_GE(slept, 4);
  EXPECT_GE(slept, passed.count() - 1);
  EXPECT_LE(slept, passed.count() + 1);
}

// The wall clock needs the sleep across a second boundary of the system's wall
// time; over it, the time-stamp counter gives a rate that Info2 could show:
// between 1 MHz (a slow system timer, as aarch64's may be) and 10 GHz.
TEST(Calibration, DefaultWallClockAndCounterFollowASleep) {
  EXPECT_EQ(calibration_wall_clock, wall_clock_seconds);
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto next = ceil<seconds>(now + milliseconds(1));
  const std::int64_t before = wall_clock_seconds();
  const std::uint64_t tsc_before = read_tsc();
  const auto start = steady_clock::now();
  std::this_thread::sleep_until(next + milliseconds(20));
  const std::uint64_t ticks = read_tsc() - tsc_before;
  const auto passed = duration_cast<microseconds>(steady_clock::now() - start);
  const std::int64_t after = wall_clock_seconds();
  EXPECT_EQ(after, duration_cast<seconds>(next.time_since_epoch()).count());
  EXPECT_GT(after, before);
  const double mhz =
      static_cast<double>(ticks) / static_cast<double>(passed.count());
  EXPECT_GE(mhz, 1.0);
  EXPECT_LE(mhz, 10000.0);
}

}  // namespace
