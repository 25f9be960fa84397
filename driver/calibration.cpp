// Clock calibration and the grouped-number formatter.
//
// The calibration counts how many milliseconds and how many time-stamp-counter
// ticks pass in two whole wall-clock seconds. The window opens at the first
// wall-clock reading after a second boundary and closes at the first reading
// two seconds later, so both ends carry the same polling delay and the two
// figures are simply halved.
//
// A wall clock can misbehave while we wait: it can be set back, or step over
// the second we wait for (set forward, or the process held up at that moment),
// or stand still. The waits are therefore bounded by the monotonic millisecond
// clock: the first ends at the latest 1.1 s after it began, and if the wall
// clock leaves the window's two seconds the window is timed by the monotonic
// clock alone and ends 2000 ms after it opened. A wall clock that stands still
// inside the window lets it run 3000 ms, and both figures are then divided by
// three. Either way both lines show per-second figures.
#include "calibration.h"

#include <cstdio>

#include "clock.h"

std::int64_t calibration_second;
std::int64_t wall_clock_reading;
std::int32_t calibration_start_clock;
std::uint64_t calibration_start_stamp;
std::uint64_t time_stamp_total;
char number_buffer[27];

std::int64_t (*calibration_wall_clock)() = wall_clock_seconds;
std::int32_t (*calibration_monotonic_clock)() = elapsed_ms;

namespace {

std::int32_t ms_since(std::int32_t since) {
  return ticks_between(since, calibration_monotonic_clock());
}

}  // namespace

char* format_grouped(std::uint64_t value, char* buffer) {
  // Digits least significant first, then reversed into plain decimal text.
  int digits = 0;
  do {
    buffer[digits++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  buffer[digits] = '\0';
  for (int i = 0, j = digits - 1; i < j; ++i, --j) {
    const char c = buffer[i];
    buffer[i] = buffer[j];
    buffer[j] = c;
  }
  // Copy downward from the end of the buffer with a comma after every third
  // digit. Every write lands at or above the digit just read, so the copy works
  // in place.
  buffer[26] = '\0';
  int out = 26;
  for (int i = digits - 1, copied = 1; i >= 0; --i, ++copied) {
    buffer[--out] = buffer[i];
    if (copied % 3 == 0 && i > 0) buffer[--out] = ',';
  }
  return buffer + out;
}

CalibrationWindow calibration_window() {
  calibration_second = calibration_wall_clock();
  const std::int32_t wait_start = calibration_monotonic_clock();
  do {
    wall_clock_reading = calibration_wall_clock();
  } while (wall_clock_reading == calibration_second &&
           ms_since(wait_start) < BOUNDARY_WAIT_MS);
  calibration_second = wall_clock_reading;

  // The clock before the counter ...
  calibration_start_clock = calibration_monotonic_clock();
  calibration_start_stamp = read_tsc();
  std::int32_t seconds = 2;
  for (;;) {
    wall_clock_reading = calibration_wall_clock();
    if (wall_clock_reading == calibration_second + 2) break;
    const std::int32_t ms = ms_since(calibration_start_clock);
    const bool in_window = wall_clock_reading == calibration_second ||
                           wall_clock_reading == calibration_second + 1;
    if (in_window && ms >= STALLED_WINDOW_MS) {
      seconds = 3;
      break;
    }
    if (!in_window && ms >= WINDOW_MS) break;
  }
  // ... and the counter first.
  time_stamp_total += read_tsc() - calibration_start_stamp;
  return {ms_since(calibration_start_clock), seconds};
}

void print_calibration(CalibrationWindow window) {
  // A negative count is widened with its sign and shown as the unsigned number
  // it makes.
  const auto per_second = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(window.ticks / window.seconds));
  std::printf("\nInfo1: One second seems to have %s clocks.\n",
              format_grouped(per_second, number_buffer));
  const std::uint64_t ticks_per_mhz =
      static_cast<std::uint64_t>(window.seconds) * 1000000;
  std::printf("Info2: This CPU seems to be working at %s MHz.\n",
              format_grouped(time_stamp_total / ticks_per_mhz, number_buffer));
  std::fflush(stdout);
}

void calibrate() { print_calibration(calibration_window()); }
