/*
 * Turns the rows of a sweep into CSV, JSON lines or a text table, behind one Writer interface that
 * make_writer picks from. The CSV and JSON writers walk FIELDS for each row and send every value
 * through field_text, so the two formats share one set of names, order and number formats. The
 * table cannot be laid out row by row: TableWriter keeps the rows until end_block, prints the
 * block from them and adds to the totals that end_sweep reports. Each writer flushes after what it
 * prints and adds to cells_written_ only while the stream is still good.
 */
#include "output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "plan.h"

namespace {

// `format` must take exactly one double. The result is cut at 63 characters, which the formats
// used here reach only with enormous values.
std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Joins with the separator between entries only, so {0, 2, 4} with a comma gives "0,2,4" and an
// empty vector gives an empty string.
std::string cpu_list(const std::vector<int>& cpus, const char* separator) {
  std::string list;
  for (const int cpu : cpus)
    list += (list.empty() ? "" : separator) + std::to_string(cpu);
  return list;
}

// A field's text in the CSV (`json` false) or in a JSON object.
std::string field_text(const Field& field, const Row& row, bool json) {
  // For lists and text the value only points into `row`, so it must be used up before the row goes
  // away; the returned string is a copy.
  const FieldValue value = field.value(row);
  // A missing value is settled before the switch, because the std::get calls below throw when the
  // variant holds another type than the field's kind promises.
  if (std::holds_alternative<std::monostate>(value)) return json ? "null" : "";
  switch (field.kind) {
    case FieldKind::kNumber:
      // A number is either a double, printed with the field's format, or a 64-bit count, printed
      // in full. That is why fields that yield counts can leave the format null, while one that
      // yields a double must have one.
      if (const double* number = std::get_if<double>(&value))
        return printed(field.format, *number);
      return std::to_string(std::get<std::uint64_t>(value));
    case FieldKind::kText:
      return json ? json_string(std::get<std::string_view>(value))
                  : csv_field(std::get<std::string_view>(value));
    case FieldKind::kList: {
      // A semicolon keeps a list within one CSV column without quoting; in JSON the comma makes it
      // an array.
      const char* separator = json ? "," : ";";
      std::string list;
      // A list field yields a pointer to doubles or to ints. The doubles need the field's format;
      // the ints go through cpu_list, so their field has none.
      if (const auto* numbers = std::get_if<const std::vector<double>*>(&value))
        for (const double number : **numbers)
          list +=
              (list.empty() ? "" : separator) + printed(field.format, number);
      else
        list = cpu_list(*std::get<const std::vector<int>*>(value), separator);
      return json ? "[" + list + "]" : list;
    }
    case FieldKind::kFlag:
      if (json) return std::get<bool>(value) ? "true" : "false";
      return std::get<bool>(value) ? "1" : "0";
  }
  // Reached only with a kind outside the cases above, since each of them returns.
  return "";
}

// The header goes out on construction, before any row, so a sweep that yields no rows still leaves
// a CSV with its column names.
class CsvWriter : public Writer {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {
    // Comparing the address with the first element's tells the first column, which takes no comma
    // before it; the loop must therefore bind by reference, not copy.
    for (const Field& field : FIELDS)
      out_ << (&field == FIELDS.data() ? "" : ",") << field.name;
    out_ << "\n" << std::flush;
  }
  void row(const Row& r) override {
    for (const Field& field : FIELDS)
      out_ << (&field == FIELDS.data() ? "" : ",")
           << field_text(field, r, false);
    // Flushing per row lets a reader follow a long sweep, and makes a write error show in the
    // stream before the row is counted on the next line.
    out_ << "\n" << std::flush;
    if (out_) ++cells_written_;
  }
  bool ok() const override { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
};

// One object per line with no array around them, so the output up to the last finished row can be
// parsed even if the sweep stops early. Field names are written unescaped and so must hold no
// quotes or backslashes.
class JsonWriter : public Writer {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  void row(const Row& r) override {
    for (const Field& field : FIELDS)
      out_ << (&field == FIELDS.data() ? "{\"" : ",\"") << field.name
           << "\":" << field_text(field, r, true);
    out_ << "}\n" << std::flush;
    if (out_) ++cells_written_;
  }
  bool ok() const override { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
};

// Per block, the kernels down and the core counts across, each cell its
// aggregate GB/s, its efficiency against one core and its share of the read
// ceiling; below them the ceiling, the clocks, the fairness, what the barrier
// cost and the CPUs.
class TableWriter : public Writer {
 public:
  explicit TableWriter(std::ostream& out) : out_(out) {}
  // Copies the row, since the table needs the whole block before it can print a line.
  void row(const Row& r) override { rows_.push_back(r); }
  void end_block(const std::vector<std::string>& kernels,
                 const std::vector<int>& team_sizes) override;
  void end_sweep() override;
  bool ok() const override { return static_cast<bool>(out_); }

 private:
  static constexpr int kNameWidth = 26;

  // A line: `head`, then cell(s) for the s-th team size.
  template <class Cell>
  void line(const std::string& head, Cell cell);
  // The row of the s-th team size and the k-th kernel.
  const Row& at(std::size_t s, std::size_t k) const {
    // Rows lie grouped by team size, with the kernels in order inside each group: with 3 kernels,
    // s = 2 and k = 1 is row 7. The caller must deliver them in that order, because only their
    // number is checked, in end_block.
    return rows_[s * kernels_->size() + k];
  }
  void heading();
  void kernel_rows();
  void summary_rows();
  void closing_lines();

  std::ostream& out_;
  // The rows of the current block only; end_block empties it.
  std::vector<Row> rows_;
  // Over the blocks written: the cells, those disturbed, and the largest run
  // delay with its CPU (-1: none known).
  std::size_t cells_ = 0;
  // Counts cells, not runs or blocks, and like cells_ covers only blocks that were complete enough
  // to print.
  std::size_t disturbed_ = 0;
  double worst_delay_pct_ = 0;
  int worst_delay_cpu_ = -1;
  // Borrowed from end_block's arguments and null before its first call. The printing methods read
  // both pointers, so they may run only from within end_block, while the caller's vectors still
  // exist.
  const std::vector<std::string>* kernels_ = nullptr;
  const std::vector<int>* team_sizes_ = nullptr;
};

// Calls `cell` once per team size, from left to right, and expects a string back. summary_rows
// relies on those calls having run when this returns, as its lambdas also gather maxima.
template <class Cell>
void TableWriter::line(const std::string& head, Cell cell) {
  // A head longer than kNameWidth is not cut to it but pushes the columns to the right; only past
  // 63 characters is it cut.
  char name[64];
  std::snprintf(name, sizeof name, "%-*s", kNameWidth, head.c_str());
  std::string text = name;
  for (std::size_t s = 0; s < team_sizes_->size(); ++s) {
    // Two blanks and a cell right-aligned in 18 characters, 20 in all. Cells that should line up
    // on the left therefore carry their own trailing blanks to fill the 18.
    char column[64];
    std::snprintf(column, sizeof column, "  %18s", cell(s).c_str());
    text += column;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  out_ << text << "\n";
}

void TableWriter::heading() {
  // Block name, sharing, repeat count and ceiling loop are read from the first row and taken to
  // hold for the whole block.
  const Row& any = rows_.front();
  out_ << "\n"
       << any.block << " block"
       << (any.shared ? ", one block shared by every thread"
                      : ", each thread its own")
       << (any.repeat > 1
               ? ", medians of " + std::to_string(any.repeat) + " runs"
               : std::string())
       << ": aggregate GB/s on n threads at once;\n"
       << "eff = GB/s / (1 thread's GB/s x n); ceil = GB/s / the read ceiling "
          "("
       << any.ceiling_loop << " loads) of the same threads\n";
  // Compares the first kernel's block size at each team size with the smallest team's, as a block
  // sized from a shared cache can differ between them.
  bool varies = false;
  for (std::size_t s = 0; s < team_sizes_->size(); ++s)
    varies = varies || at(s, 0).block_bytes != any.block_bytes;
  if (varies)
    out_ << "each thread's block shrinks as more threads share its cache: eff "
            "compares blocks of different sizes\n";
  line("", [&](std::size_t s) {
    // Where threads share cores, both counts are shown, as in "8 threads (4 cores)"; otherwise the
    // core count says it all.
    const Row& r = at(s, 0);
    const std::string n = std::to_string(r.threads);
    if (r.physical_cores != r.threads)
      return n + " threads (" + std::to_string(r.physical_cores) + " cores)";
    return n + (r.threads == 1 ? " core" : " cores");
  });
  line("kernel", [](std::size_t) { return std::string("GB/s  eff ceil"); });
}

// A share above this is more than run-to-run noise above what the figure can
// reach: n threads at more than n times one thread, or a kernel above the
// loop that only reads.
constexpr double kAboveReach = 1.05;

// A cell of the kernel rows, 18 characters wide: `!` after a disturbed
// figure, and a mark after a share takes the place of a leading blank.
std::string kernel_cell(const Row& r) {
  const char eff_mark = r.efficiency > kAboveReach ? '*' : ' ';
  const char ceil_mark = r.of_ceiling > kAboveReach ? '*' : ' ';
  char cell[64];
  // This makes 19 characters: 8 for the figure, 1 for its flag, then 5 for each share with its
  // mark. The last is usually a blank and is trimmed, leaving 18. For 12.34 GB/s, eff 0.98 and
  // ceil 1.07 the star stays, so one leading blank is dropped and the figure moves left by one. A
  // figure with no leading blank to give makes the cell wider than 18.
  std::snprintf(cell, sizeof cell, "%8.2f%c%3.0f%%%c%3.0f%%%c", r.gb_per_s,
                r.disturbed ? '!' : ' ', 100 * r.efficiency, eff_mark,
                100 * r.of_ceiling, ceil_mark);
  std::string text = cell;
  while (text.back() == ' ') text.pop_back();
  while (text.size() > 18 && text.front() == ' ') text.erase(0, 1);
  return text;
}

void TableWriter::kernel_rows() {
  for (std::size_t k = 0; k < kernels_->size(); ++k) {
    line((*kernels_)[k], [&](std::size_t s) { return kernel_cell(at(s, k)); });
    // The GB/s while every thread ran, where the slowest thread's end makes
    // the aggregate differ from it by more than a tenth.
    const auto differs = [&](std::size_t s) {
      // A concurrent figure of 0 counts as none. With an aggregate of 10.0 GB/s, 11.5 gets a
      // mention, being 1.5 away where 1.0 is allowed, and 10.8 does not.
      const Row& r = at(s, k);
      return r.gb_per_s_concurrent > 0 &&
             std::fabs(r.gb_per_s_concurrent - r.gb_per_s) > 0.1 * r.gb_per_s;
    };
    // The extra line appears only if at least one team size needs it; the other columns in it stay
    // blank.
    bool any = false;
    for (std::size_t s = 0; s < team_sizes_->size(); ++s)
      any = any || differs(s);
    if (any)
      line("  while all ran", [&](std::size_t s) {
        // Eight characters and ten blanks fill the 18 of a column, which puts the figure under the
        // GB/s of the kernel's own line.
        return differs(s)
                   ? printed("%8.2f          ", at(s, k).gb_per_s_concurrent)
                   : std::string();
      });
  }
}

// What a reader must not take at face value: shares above what the figure
// can reach, and cells too short for the clock.
void TableWriter::closing_lines() {
  // Counts shares, not cells: a row above reach in both efficiency and ceiling is listed twice.
  std::string above;
  int marked = 0;
  int short_cells = 0;
  double shortest = 0;
  for (const Row& r : rows_) {
    const std::string where = r.kernel + " on " + std::to_string(r.threads) +
                              (r.threads == 1 ? " thread" : " threads");
    // The same limit as in kernel_cell, so that this list and the stars in the table name the same
    // shares.
    if (r.efficiency > kAboveReach)
      above += (marked++ > 0 ? "; " : "") + where + ", eff " +
               printed("%.0f", 100 * r.efficiency) + " %";
    if (r.of_ceiling > kAboveReach)
      above += (marked++ > 0 ? "; " : "") + where + ", ceil " +
               printed("%.0f", 100 * r.of_ceiling) + " %";
    if (r.seconds < 1e-3) {
      ++short_cells;
      // Zero stands for no short cell seen yet, so the first one sets the value whatever its
      // length.
      if (shortest == 0 || r.seconds < shortest) shortest = r.seconds;
    }
  }
  if (marked > 0)
    out_ << "Marked *: " << marked << (marked == 1 ? " share" : " shares")
         << " above 100 % by more than the noise (5 %): " << above
         << ". One thread's figure or the read ceiling came out low: measure "
            "again on a quiet machine.\n";
  if (short_cells > 0)
    out_ << short_cells << (short_cells == 1 ? " cell" : " cells")
         << " took under 1 ms (the shortest " << printed("%.3g", shortest * 1e6)
         << " us): such a cell times the clock as much as the kernel; give a "
            "larger --bytes.\n";
}

void TableWriter::summary_rows() {
  // The one-thread baseline exists only if the first team size is 1. Without it the ceiling's
  // percentage prints as 0 instead of dividing by nothing.
  const Row* one = (*team_sizes_)[0] == 1 ? &at(0, 0) : nullptr;
  line("read ceiling (" + rows_.front().ceiling_loop + ")", [&](std::size_t s) {
    const Row& r = at(s, 0);
    // What perfect scaling of one thread's ceiling would give. With 20 GB/s on one thread and 60
    // on four, the base is 80 and the line shows 75 %.
    const double base = one != nullptr ? one->ceiling_gb_per_s * r.threads : 0;
    char cell[64];
    // The five trailing blanks fill the 18 characters, so the ceiling stands under GB/s and its
    // percentage under eff.
    std::snprintf(cell, sizeof cell, "%8.2f %3.0f%%     ", r.ceiling_gb_per_s,
                  base > 0 ? 100 * r.ceiling_gb_per_s / base : 0.0);
    return std::string(cell);
  });
  line("core clock GHz, 1 / all", [&](std::size_t s) {
    const Row& r = at(s, 0);
    char cell[64];
    std::snprintf(cell, sizeof cell, "%.2f / %.2f     ", r.clock_ghz_one_core,
                  r.clock_ghz);
    return std::string(cell);
  });
  line("slowest/fastest thread", [&](std::size_t s) {
    // Finds the least even kernel of each team: slowest threads at 4.5 and fastest at 5.0 give
    // 0.90. It starts at 1, perfectly even, and rows without a fastest rate are skipped to avoid
    // dividing by zero.
    double worst = 1;
    for (std::size_t k = 0; k < kernels_->size(); ++k) {
      const Row& r = at(s, k);
      if (r.thread_gb_per_s_max > 0)
        worst = std::min(worst, r.thread_gb_per_s_min / r.thread_gb_per_s_max);
    }
    return printed("%.2f     ", worst);
  });
  // Both are filled by the lambda below as a side effect of printing its line, over every cell of
  // the block, and are read in the sentence after the table. That sentence must stay after this
  // call.
  double worst_lag = 0;
  double shortest = 0;
  line("barrier to last start, us", [&](std::size_t s) {
    double lag = 0;
    for (std::size_t k = 0; k < kernels_->size(); ++k) {
      const Row& r = at(s, k);
      lag = std::max(lag, r.start_lag_us);
      // The lag is in microseconds, so the cell's seconds are scaled to match: 5 us in a cell of
      // 0.5 s is 5 / 500000, printed later as 0.0010 %. The largest share need not come from the
      // largest lag, since a short cell weighs it more.
      worst_lag = std::max(worst_lag, r.start_lag_us / (r.seconds * 1e6));
      if (shortest == 0 || r.seconds < shortest) shortest = r.seconds;
    }
    return printed("%.1f     ", lag);
  });
  // A block sized from the caches: its bytes at each count.
  if (block_index(rows_.front().block) == BLOCK_COUNT)
    line("block per thread, KB", [&](std::size_t s) {
      // KB here means 1024 bytes; two decimals keep sizes that are not a whole number of KB apart.
      return printed("%.2f     ",
                     static_cast<double>(at(s, 0).block_bytes) / 1024);
    });
  line("threads' set-up, ms",
       [&](std::size_t s) { return printed("%.1f     ", at(s, 0).setup_ms); });
  out_ << "The barrier's release to the last thread's first call: at most "
       << printed("%.4f", 100 * worst_lag) << " % of a cell (the shortest "
       << printed("%.3g", shortest) << " s).\n";
  out_ << "CPUs, as each thread saw itself:\n";
  for (std::size_t s = 0; s < team_sizes_->size(); ++s) {
    const int n = (*team_sizes_)[s];
    // Taken from the first kernel's row of each team size, so CPUs that differ for a later kernel
    // do not show here.
    out_ << "  " << n << (n == 1 ? " thread: " : " threads: ")
         << cpu_list(at(s, 0).cpus, ",") << "\n";
  }
}

void TableWriter::end_block(const std::vector<std::string>& kernels,
                            const std::vector<int>& team_sizes) {
  // Set before anything is printed, because line() and at() work through these pointers.
  kernels_ = &kernels;
  team_sizes_ = &team_sizes;
  // A block cut short is not printed at all: 3 kernels at 4 team sizes need 12 rows, and with
  // fewer at() would read past the end. Its rows are dropped below and enter no total.
  if (!rows_.empty() && rows_.size() == kernels.size() * team_sizes.size()) {
    heading();
    kernel_rows();
    summary_rows();
    closing_lines();
    for (const Row& r : rows_) {
      ++cells_;
      if (r.disturbed) ++disturbed_;
      // Rows without a known delay are passed over. The test for -1 lets the first known delay in
      // even if it is 0, so that a sweep with no delay still reports a CPU and not "not known".
      if (r.run_delay_pct &&
          (worst_delay_cpu_ == -1 || *r.run_delay_pct > worst_delay_pct_)) {
        worst_delay_pct_ = *r.run_delay_pct;
        worst_delay_cpu_ = r.run_delay_cpu;
      }
    }
    out_ << std::flush;
    // The block counts as written as a whole, and only if the flush left the stream good; cells_
    // above counts it either way.
    if (out_) cells_written_ += rows_.size();
  }
  rows_.clear();
}

void TableWriter::end_sweep() {
  // With no complete block there is nothing to sum up, and "none of 0 cells" would mislead.
  if (cells_ == 0) return;
  out_ << "\n"
       << closing_line(cells_, disturbed_, worst_delay_pct_, worst_delay_cpu_)
       << "\n"
       << std::flush;
}

// The scripts read the columns by name, and older ones by position: a new
// field goes at the end.
constexpr auto kFields =
    std::to_array<Field>({
        {"kernel", FieldKind::kText, nullptr,
         [](const Row& r) -> FieldValue { return std::string_view(r.kernel); }},
        {"block", FieldKind::kText, nullptr,
         [](const Row& r) -> FieldValue { return std::string_view(r.block); }},
        {"cores", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           // The cast selects the variant's 64-bit unsigned alternative, the one field_text reads
           // for whole numbers; the int fields below need it too.
           return static_cast<std::uint64_t>(r.physical_cores);
         }},
        {"threads", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           return static_cast<std::uint64_t>(r.threads);
         }},
        {"bytes_per_thread", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue { return r.bytes_per_thread; }},
        {"seconds", FieldKind::kNumber, "%.6f",
         [](const Row& r) -> FieldValue { return r.seconds; }},
        {"gb_per_s", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.gb_per_s; }},
        {"thread_gb_per_s_min", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.thread_gb_per_s_min; }},
        {"thread_gb_per_s_max", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.thread_gb_per_s_max; }},
        {"clock_ghz_one_core", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.clock_ghz_one_core; }},
        {"clock_ghz", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.clock_ghz; }},
        {"ceiling_gb_per_s", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.ceiling_gb_per_s; }},
        {"cpus", FieldKind::kList, nullptr,
         [](const Row& r) -> FieldValue { return &r.cpus; }},
        {"calls_per_thread", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           return std::uint64_t{r.calls_per_thread};
         }},
        {"repeat", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           return static_cast<std::uint64_t>(r.repeat);
         }},
        {"gb_per_s_min", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.gb_per_s_min; }},
        {"gb_per_s_max", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.gb_per_s_max; }},
        {"efficiency", FieldKind::kNumber, "%.4f",
         [](const Row& r) -> FieldValue { return r.efficiency; }},
        {"of_ceiling", FieldKind::kNumber, "%.4f",
         [](const Row& r) -> FieldValue { return r.of_ceiling; }},
        {"start_lag_us", FieldKind::kNumber, "%.1f",
         [](const Row& r) -> FieldValue { return r.start_lag_us; }},
        {"shared", FieldKind::kFlag, nullptr,
         [](const Row& r) -> FieldValue { return r.shared; }},
        {"ceiling_loop", FieldKind::kText, nullptr,
         [](const Row& r) -> FieldValue {
           return std::string_view(r.ceiling_loop);
         }},
        {"setup_ms", FieldKind::kNumber, "%.1f",
         [](const Row& r) -> FieldValue { return r.setup_ms; }},
        // Bytes per cycle of each thread's core, at the clock with all of the
        // row's cores busy: the core clock as the add chain measured it, not
        // the time-stamp counter's.
        {"thread_bytes_per_cycle", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue {
           // The billions in GB/s and GHz cancel, leaving bytes per cycle: 64 GB/s on 4 threads at
           // 4 GHz is 4. It yields 0 if the clock was not measured or there are no threads.
           return r.clock_ghz > 0 && r.threads > 0
                      ? r.gb_per_s / r.threads / r.clock_ghz
                      : 0.0;
         }},
        {"plugin", FieldKind::kText, nullptr,
         [](const Row& r) -> FieldValue { return std::string_view(r.plugin); }},
        {"plugin_version", FieldKind::kText, nullptr,
         [](const Row& r) -> FieldValue {
           return std::string_view(r.plugin_version);
         }},
        {"provenance", FieldKind::kText, nullptr,
         [](const Row& r) -> FieldValue {
           return std::string_view(r.provenance);
         }},
        // Every run's GB/s in run order, for statistics over the repeats.
        {"gb_per_s_runs", FieldKind::kList, "%.6g",
         [](const Row& r) -> FieldValue { return &r.gb_per_s_runs; }},
        // Each thread's block, and the caches of the first thread's CPU.
        {"block_bytes", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue { return r.block_bytes; }},
        {"l1d_bytes", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue { return r.l1d_bytes; }},
        {"l2_bytes", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue { return r.l2_bytes; }},
        {"l3_bytes", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue { return r.l3_bytes; }},
        // Whether the machine was the cell's while it ran (conditions.h).
        // The pair check's verdict on the row's pair: 1 or 0, empty for no
        // pair.
        {"pair_agrees", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           // Negative means no pair, which prints as an empty CSV column or a JSON null. As a
           // number and not a flag, the verdict is 1 or 0 in JSON too.
           if (r.pair_agrees < 0) return std::monostate{};
           return static_cast<std::uint64_t>(r.pair_agrees);
         }},
        {"disturbed", FieldKind::kFlag, nullptr,
         [](const Row& r) -> FieldValue { return r.disturbed; }},
        {"retries", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           return static_cast<std::uint64_t>(r.retries);
         }},
        {"run_delay_pct", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue {
           // Keeps a measured 0, printed as 0.000, apart from a delay that could not be read,
           // which stays empty or null.
           if (r.run_delay_pct) return *r.run_delay_pct;
           return std::monostate{};
         }},
        {"steal_pct", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue {
           if (r.steal_pct) return *r.steal_pct;
           return std::monostate{};
         }},
        {"involuntary_switches", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           if (r.involuntary_switches) return *r.involuntary_switches;
           return std::monostate{};
         }},
        {"migrations", FieldKind::kNumber, nullptr,
         [](const Row& r) -> FieldValue {
           return static_cast<std::uint64_t>(r.migrations);
         }},
        {"clock_ghz_before", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.clock_ghz_before; }},
        {"clock_ghz_after", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.clock_ghz_after; }},
        {"gb_per_s_concurrent", FieldKind::kNumber, "%.3f",
         [](const Row& r) -> FieldValue { return r.gb_per_s_concurrent; }},
        {"thread_rate_ratio", FieldKind::kNumber, "%.4f",
         [](const Row& r) -> FieldValue { return r.thread_rate_ratio; }},
    });

}  // namespace

// A view of kFields, not a copy; the array has static storage, so the view stays valid for the
// whole run. Its order is the column order of both the CSV header and the rows.
const std::span<const Field> FIELDS = kFields;

std::string csv_field(std::string_view text) {
  // Only text with a comma, a quote or a line break needs quoting; anything else, the empty string
  // included, passes through unchanged.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside a quoted field is written twice, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Returns the text with its surrounding quotes, ready to stand as a JSON value.
std::string json_string(std::string_view text) {
  std::string escaped = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped + "\"";
}

// The caller owns the writer, but the writer only refers to `out`, so the stream must outlive it.
// For CSV the header is already written when this returns.
std::unique_ptr<Writer> make_writer(Format format, std::ostream& out) {
  switch (format) {
    case Format::kCsv:
      return std::make_unique<CsvWriter>(out);
    case Format::kJson:
      return std::make_unique<JsonWriter>(out);
    case Format::kTable:
      break;
  }
  // Outside the switch, so that every path returns a writer, with the table as the fallback.
  return std::make_unique<TableWriter>(out);
}

std::string closing_line(std::size_t cells, std::size_t disturbed,
                         double worst_delay_pct, int worst_delay_cpu) {
  // A negative CPU means that no cell had a known delay, and then worst_delay_pct is ignored.
  const std::string delay =
      worst_delay_cpu < 0
          ? std::string("run delay not known")
          : "run delay up to " + printed("%.3g", worst_delay_pct) +
                " % on CPU " + std::to_string(worst_delay_cpu);
  if (disturbed == 0)
    return "none of " + std::to_string(cells) + " cells disturbed (" + delay +
           ")";
  // For 12 cells, 2 of them disturbed, and a worst delay of 0.4 on CPU 3: "2 of 12 cells disturbed
  // (run delay up to 0.4 % on CPU 3): marked !".
  return std::to_string(disturbed) + " of " + std::to_string(cells) +
         (cells == 1 ? " cell" : " cells") + " disturbed (" + delay +
         "): marked !";
}

std::string duration_text(double seconds) {
  // Rounds before choosing the unit, so 59.6 gives "1 min 0 s" and not "60 s".
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600)
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) +
           " s";
  // From an hour up the seconds are dropped, not rounded: 3725 s gives "1 h 2 min".
  return std::to_string(whole / 3600) + " h " +
         std::to_string(whole % 3600 / 60) + " min";
}
