// What hashbench_cores writes: one row per cell, as a table (per block, once
// the block's sweep is done), CSV or JSON Lines (each row as its cell
// completes).
#ifndef HASHBENCH_CORES_OUTPUT_H_
#define HASHBENCH_CORES_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format.h"

// One cell: a kernel on a block size at a core count. With --repeat the
// figures are those of the median run (for an even count, the lower of the
// middle two), beside the minimum and maximum over the runs.
struct Row {
  std::string kernel;
  std::string block;       // "16KB" ... "64MB"; "L1" ... "memory"
  int physical_cores = 0;  // the cores the threads ran on (column "cores")
  int threads = 0;
  std::uint64_t bytes_per_thread = 0;
  std::uint32_t calls_per_thread = 0;
  double seconds = 0;   // the barrier's release to the last thread's end
  double gb_per_s = 0;  // threads x bytes per thread / seconds, 10^9 B/s
  double gb_per_s_min = 0;
  double gb_per_s_max = 0;
  double thread_gb_per_s_min = 0;  // each thread's bytes over its own time
  double thread_gb_per_s_max = 0;
  double clock_ghz_one_core = 0;  // the first thread's core alone
  double clock_ghz = 0;           // mean over the threads, all busy at once
  double ceiling_gb_per_s = 0;    // the read ceiling on the same threads
  double efficiency = 0;          // gb_per_s / (1 core's gb_per_s x threads)
  double of_ceiling = 0;          // gb_per_s / ceiling_gb_per_s
  double start_lag_us = 0;  // the release to the last thread's first reading
  // Making the count's threads, pinning them and zeroing their blocks, once
  // for all the count's cells of the block and outside every one of them.
  double setup_ms = 0;
  int repeat = 1;
  bool shared = false;
  std::string ceiling_loop;  // the read ceiling's loads: zmm, ymm, xmm, q128
  std::vector<int> cpus;     // the CPU each thread saw itself on
  // A plug-in kernel's label, its plug-in's version and provenance; empty for
  // a built-in.
  std::string plugin;
  std::string plugin_version;
  std::string provenance;
  std::vector<double> gb_per_s_runs;  // every run's GB/s, in run order
  std::uint64_t block_bytes = 0;      // each thread's block
  // The caches above the first thread's CPU, as the topology reports them;
  // 0 where it reports none.
  std::uint64_t l1d_bytes = 0;
  std::uint64_t l2_bytes = 0;
  std::uint64_t l3_bytes = 0;
  // Whether the kernels of the row's pair (name_groups) agree on the pair
  // check's sample: 1 or 0; -1 for a row of no pair.
  int pair_agrees = -1;
  // Whether the machine was the cell's (conditions.h): disturbed if a run
  // the row keeps was still disturbed after its retries, and the retries of
  // all its runs; the rest the median run's. A reading the system does not
  // give is empty.
  bool disturbed = false;
  int retries = 0;
  std::optional<double> run_delay_pct;  // the largest thread's, of the cell
  int run_delay_cpu = -1;               // ... its CPU (the table's last line)
  std::optional<double> steal_pct;      // the largest thread's, of its time
  std::optional<std::uint64_t> involuntary_switches;
  int migrations = 0;
  double clock_ghz_before = 0;  // the short probe, mean over the threads
  double clock_ghz_after = 0;
  // GB/s while every thread ran: their calls when the first finished, over
  // the time to then; and the fastest thread's rate over the slowest's.
  double gb_per_s_concurrent = 0;
  double thread_rate_ratio = 0;
};

// A block's rows arrive team size by team size, ascending, and within each in
// the order of the kernels.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void row(const Row& row) = 0;
  // The sweep is done: after the last block.
  virtual void end_sweep() {}
  // The block's sweep is done: every one of `team_sizes` has a row of each of
  // `kernels` (their labels).
  virtual void end_block(const std::vector<std::string>& kernels,
                         const std::vector<int>& team_sizes) {
    static_cast<void>(kernels);
    static_cast<void>(team_sizes);
  }
  // False once a write of the output has failed.
  virtual bool ok() const { return true; }
  // The cells whose rows are written out: each row of the CSV and the JSON,
  // the rows of the table's complete blocks.
  std::size_t cells_written() const { return cells_written_; }

 protected:
  std::size_t cells_written_ = 0;
};

// What a field of the CSV and of the JSON holds: a number (printed with the
// field's format, or whole), a text, a list (of whole numbers, or of numbers
// each printed with the field's format) or a flag.
enum class FieldKind { kNumber, kText, kList, kFlag };

// A field's value, read off a row: a double (a number with a format), a whole
// number, a text, a list or a flag; or nothing, a reading the system does not
// give (an empty CSV field, a JSON null).
using FieldValue = std::variant<double, std::uint64_t, std::string_view,
                                const std::vector<int>*, bool,
                                const std::vector<double>*, std::monostate>;

// One field of the CSV (its column) and of the JSON object (its key).
struct Field {
  const char* name;
  FieldKind kind;
  const char* format;  // a number's printf format; null: a whole number
  FieldValue (*value)(const Row& row);
};

// Every field, in the CSV's order of columns and the JSON's order of keys.
extern const std::span<const Field> FIELDS;

// A text as one CSV field (RFC 4180: quoted when it holds a comma, a quote, CR
// or LF, its quotes doubled), and as a JSON string, quotes included.
std::string csv_field(std::string_view text);
std::string json_string(std::string_view text);

std::unique_ptr<Writer> make_writer(Format format, std::ostream& out);

// The table's last line: "3 of 48 cells disturbed (run delay up to 38 % on
// CPU 4): marked !", or "none of 48 cells disturbed (...)"; the CPU -1 when
// no run delay is known.
std::string closing_line(std::size_t cells, std::size_t disturbed,
                         double worst_delay_pct, int worst_delay_cpu);

// A duration as people read it: "45 s", "2 min 5 s", "1 h 3 min".
std::string duration_text(double seconds);

#endif  // HASHBENCH_CORES_OUTPUT_H_
