// The benchmark driver's state and steps, shared by the run sequence and the
// tests.
#ifndef HASHBENCH_DRIVER_DRIVER_H_
#define HASHBENCH_DRIVER_DRIVER_H_

#include <cstddef>
#include <cstdint>

// ---- Run sequence
// ----------------------------------------------------------------

// One allocation of 512 MiB and 162 bytes: room for a 64-byte-aligned start and
// more.
inline constexpr std::size_t POOL_BYTES = 0x200000A2;
// The first 256 MiB from the pool start are zeroed; every block lies inside
// them.
inline constexpr std::size_t ZEROED_BYTES = 0x10000000;

// Where every kernel call reads its block: 64-byte aligned, inside the pool.
extern char* pool_start;

// The C library's malloc(), which the pool comes from.
void* allocate_pool(std::size_t bytes);
// What the run sequence allocates the pool with: allocate_pool unless a test
// hands out memory of its own (filled with a pattern, or none at all).
extern void* (*pool_allocator)(std::size_t bytes);

// The smallest multiple of 64 strictly above `allocation`.
std::uintptr_t pool_start_for(std::uintptr_t allocation);

// The whole run: preamble, pool, CRC tables, calibration, the forty cells.
// Returns the exit status (always 1).
int run_benchmark();

// ---- Measurement cell
// ----------------------------------------------------------------

// Timing state of the cells, overwritten by each cell.
extern std::int32_t start_clock;
extern std::int32_t end_clock;
extern std::uint32_t iteration_counter;
extern std::uint32_t result_sink;
extern double elapsed_clocks;
// XXH_256's digest: zero at program start, never cleared.
extern unsigned char digest_buffer[32];

// 65536 MB over `clocks`, as a single-precision quotient (0 clocks give
// infinity).
float mb_per_clock(std::int32_t clocks);

// Works out the clocks between start_clock and end_clock and prints the report
// line
// "<label>: (<figure><unit> block); 65536MB <verb> in <clocks> clocks or <mb>MB
// per clock", then flushes it.
void report_cell(const char* label, int figure, const char* unit,
                 const char* verb);

// ---- Calibration and grouped numbers
// -------------------------------------------------

// Writes `value` in decimal with a comma between every three digits into
// `buffer` (27 bytes) and returns the start of the text, which lies inside
// `buffer`.
char* format_grouped(std::uint64_t value, char* buffer);

// Calibration state: zero at program start.
extern std::int64_t
    calibration_second;  // the wall-clock second the window starts at
extern std::int64_t wall_clock_reading;  // the latest reading of the two waits
extern std::int32_t
    calibration_start_clock;  // elapsed_ms() at the window's start
extern std::uint64_t
    calibration_start_stamp;  // the time-stamp counter at the window's start
extern std::uint64_t
    time_stamp_total;           // counter ticks of the window, added once
extern char number_buffer[27];  // the formatter's output, for both lines

// The wall clock the calibration polls; a test may point it elsewhere.
extern std::int64_t (*calibration_wall_clock)();

// Waits for a wall-clock second boundary, then measures the two seconds after
// it: adds the counter ticks to time_stamp_total and returns the millisecond
// ticks. Every wait is bounded by the monotonic clock, whatever the wall clock
// does.
std::int32_t calibration_window();

// Prints the Info1 line for `ticks` and the Info2 line for time_stamp_total.
void print_calibration(std::int32_t ticks);

// calibration_window(), then print_calibration().
void calibrate();

// ---- Preamble
// ------------------------------------------------------------------------

inline constexpr int PREAMBLE_ITEMS = 130;
extern const char* const preamble_items[PREAMBLE_ITEMS];

// Writes the 130 items verbatim.
void print_preamble();

#endif  // HASHBENCH_DRIVER_DRIVER_H_
