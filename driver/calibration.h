// The clock calibration and the grouped-number formatter its two lines use.
#ifndef HASHBENCH_DRIVER_CALIBRATION_H_
#define HASHBENCH_DRIVER_CALIBRATION_H_

#include <cstdint>

// Writes `value` in decimal with a comma between every three digits into
// `buffer` (27 bytes) and returns the start of the text, which lies inside
// `buffer`.
char* format_grouped(std::uint64_t value, char* buffer);

// Calibration state: zero at program start.
// The wall-clock second the window starts at.
extern std::int64_t calibration_second;
// The latest reading of the two waits.
extern std::int64_t wall_clock_reading;
// The monotonic clock at the window's start.
extern std::int32_t calibration_start_clock;
// The time-stamp counter at the window's start.
extern std::uint64_t calibration_start_stamp;
// Counter ticks of the window, added once.
extern std::uint64_t time_stamp_total;
// The formatter's output, for both lines.
extern char number_buffer[27];

// The clocks the calibration reads: the wall clock in seconds, polled for the
// second boundaries, and the monotonic millisecond clock that bounds every
// wait and times the window. A test may point them elsewhere.
extern std::int64_t (*calibration_wall_clock)();
extern std::int32_t (*calibration_monotonic_clock)();

// The bounds of the waits, by the monotonic clock. A second boundary comes
// within 1000 ms, so the first wait gives up after BOUNDARY_WAIT_MS. The
// window lasts WINDOW_MS when the wall clock leaves its two seconds, and at
// most STALLED_WINDOW_MS when the wall clock stands still inside them.
inline constexpr std::int32_t BOUNDARY_WAIT_MS = 1100;
inline constexpr std::int32_t WINDOW_MS = 2000;
inline constexpr std::int32_t STALLED_WINDOW_MS = 3000;

// What a window measured: its milliseconds, and the whole seconds it stands
// for (2, or 3 when a stalled wall clock held it open to STALLED_WINDOW_MS).
struct CalibrationWindow {
  std::int32_t ticks;
  std::int32_t seconds;
};

// Waits for a wall-clock second boundary, then measures the two seconds after
// it: adds the counter ticks to time_stamp_total and returns the millisecond
// ticks. Every wait is bounded by the monotonic clock, whatever the wall clock
// does.
CalibrationWindow calibration_window();

// Prints the Info1 line for `window.ticks` and the Info2 line for
// time_stamp_total, each per second of the window.
void print_calibration(CalibrationWindow window);

// calibration_window(), then print_calibration().
void calibrate();

#endif  // HASHBENCH_DRIVER_CALIBRATION_H_
