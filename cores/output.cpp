#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string cpu_list(const std::vector<int>& cpus, const char* separator) {
  std::string list;
  for (const int cpu : cpus)
    list += (list.empty() ? "" : separator) + std::to_string(cpu);
  return list;
}

class CsvWriter : public Writer {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {
    for (std::size_t i = 0; CSV_COLUMNS[i] != nullptr; ++i)
      out_ << (i == 0 ? "" : ",") << CSV_COLUMNS[i];
    out_ << "\n" << std::flush;
  }
  void row(const Row& r) override {
    out_ << r.kernel << ',' << r.block << ',' << r.cores << ',' << r.threads
         << ',' << r.bytes_per_thread << ',' << printed("%.6f", r.seconds)
         << ',' << printed("%.3f", r.gb_per_s) << ','
         << printed("%.3f", r.thread_gb_per_s_min) << ','
         << printed("%.3f", r.thread_gb_per_s_max) << ','
         << printed("%.3f", r.clock_ghz_one_core) << ','
         << printed("%.3f", r.clock_ghz) << ','
         << printed("%.3f", r.ceiling_gb_per_s) << ',' << cpu_list(r.cpus, ";")
         << ',' << r.calls_per_thread << ',' << r.repeat << ','
         << printed("%.3f", r.gb_per_s_min) << ','
         << printed("%.3f", r.gb_per_s_max) << ','
         << printed("%.4f", r.efficiency) << ','
         << printed("%.4f", r.of_ceiling) << ','
         << printed("%.1f", r.start_lag_us) << ',' << (r.shared ? 1 : 0) << ','
         << r.ceiling_loop << ',' << printed("%.1f", r.setup_ms) << "\n"
         << std::flush;
  }

 private:
  std::ostream& out_;
};

class JsonWriter : public Writer {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  void row(const Row& r) override {
    // The names are the kernel table's and the plan's: no character of them
    // needs escaping.
    out_ << "{\"kernel\":\"" << r.kernel << "\",\"block\":\"" << r.block
         << "\",\"cores\":" << r.cores << ",\"threads\":" << r.threads
         << ",\"bytes_per_thread\":" << r.bytes_per_thread
         << ",\"seconds\":" << printed("%.6f", r.seconds)
         << ",\"gb_per_s\":" << printed("%.3f", r.gb_per_s)
         << ",\"thread_gb_per_s_min\":"
         << printed("%.3f", r.thread_gb_per_s_min)
         << ",\"thread_gb_per_s_max\":"
         << printed("%.3f", r.thread_gb_per_s_max)
         << ",\"clock_ghz_one_core\":" << printed("%.3f", r.clock_ghz_one_core)
         << ",\"clock_ghz\":" << printed("%.3f", r.clock_ghz)
         << ",\"ceiling_gb_per_s\":" << printed("%.3f", r.ceiling_gb_per_s)
         << ",\"cpus\":[" << cpu_list(r.cpus, ",")
         << "],\"calls_per_thread\":" << r.calls_per_thread
         << ",\"repeat\":" << r.repeat
         << ",\"gb_per_s_min\":" << printed("%.3f", r.gb_per_s_min)
         << ",\"gb_per_s_max\":" << printed("%.3f", r.gb_per_s_max)
         << ",\"efficiency\":" << printed("%.4f", r.efficiency)
         << ",\"of_ceiling\":" << printed("%.4f", r.of_ceiling)
         << ",\"start_lag_us\":" << printed("%.1f", r.start_lag_us)
         << ",\"shared\":" << (r.shared ? "true" : "false")
         << ",\"ceiling_loop\":\"" << r.ceiling_loop
         << "\",\"setup_ms\":" << printed("%.1f", r.setup_ms) << "}\n"
         << std::flush;
  }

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
  void row(const Row& r) override { rows_.push_back(r); }
  void end_block() override;

 private:
  static constexpr int kNameWidth = 26;

  // A line: `head`, then cell(n) for each thread count n.
  template <class Cell>
  void line(const std::string& head, Cell cell);
  const Row* find(const std::string& kernel, int threads) const;
  void heading();
  void kernel_rows();
  void summary_rows();

  std::ostream& out_;
  std::vector<Row> rows_;
  std::vector<int> counts_;             // thread counts, ascending
  std::vector<std::string> kernels_;    // in the order of their rows
  std::map<int, const Row*> first_of_;  // a row of each count
};

template <class Cell>
void TableWriter::line(const std::string& head, Cell cell) {
  char name[64];
  std::snprintf(name, sizeof name, "%-*s", kNameWidth, head.c_str());
  std::string text = name;
  for (const int n : counts_) {
    char column[64];
    std::snprintf(column, sizeof column, "  %18s", cell(n).c_str());
    text += column;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  out_ << text << "\n";
}

const Row* TableWriter::find(const std::string& kernel, int threads) const {
  const auto at = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) {
    return r.kernel == kernel && r.threads == threads;
  });
  return at == rows_.end() ? nullptr : &*at;
}

void TableWriter::heading() {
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
  line("", [&](int n) {
    const Row* r = first_of_[n];
    if (r->cores != r->threads)
      return std::to_string(n) + " threads (" + std::to_string(r->cores) +
             " cores)";
    return std::to_string(n) + (n == 1 ? " core" : " cores");
  });
  line("kernel", [](int) { return std::string("GB/s  eff ceil"); });
}

void TableWriter::kernel_rows() {
  for (const std::string& kernel : kernels_) {
    line(kernel, [&](int n) {
      const Row* r = find(kernel, n);
      if (r == nullptr) return std::string();
      char cell[64];
      std::snprintf(cell, sizeof cell, "%8.2f %3.0f%% %3.0f%%", r->gb_per_s,
                    100 * r->efficiency, 100 * r->of_ceiling);
      return std::string(cell);
    });
  }
}

void TableWriter::summary_rows() {
  const Row* one = first_of_.count(1) ? first_of_[1] : nullptr;
  line("read ceiling (" + rows_.front().ceiling_loop + ")", [&](int n) {
    const Row* r = first_of_[n];
    const double base = one != nullptr ? one->ceiling_gb_per_s * n : 0;
    char cell[64];
    std::snprintf(cell, sizeof cell, "%8.2f %3.0f%%     ", r->ceiling_gb_per_s,
                  base > 0 ? 100 * r->ceiling_gb_per_s / base : 0.0);
    return std::string(cell);
  });
  line("core clock GHz, 1 / all", [&](int n) {
    const Row* r = first_of_[n];
    char cell[64];
    std::snprintf(cell, sizeof cell, "%.2f / %.2f     ", r->clock_ghz_one_core,
                  r->clock_ghz);
    return std::string(cell);
  });
  line("slowest/fastest thread", [&](int n) {
    double worst = 1;
    for (const Row& r : rows_)
      if (r.threads == n && r.thread_gb_per_s_max > 0)
        worst = std::min(worst, r.thread_gb_per_s_min / r.thread_gb_per_s_max);
    return printed("%.2f     ", worst);
  });
  double worst_lag = 0;
  double shortest = 0;
  line("barrier to last start, us", [&](int n) {
    double lag = 0;
    for (const Row& r : rows_) {
      if (r.threads != n) continue;
      lag = std::max(lag, r.start_lag_us);
      worst_lag = std::max(worst_lag, r.start_lag_us / (r.seconds * 1e6));
      if (shortest == 0 || r.seconds < shortest) shortest = r.seconds;
    }
    return printed("%.1f     ", lag);
  });
  line("threads' set-up, ms",
       [&](int n) { return printed("%.1f     ", first_of_[n]->setup_ms); });
  out_ << "The barrier's release to the last thread's first call: at most "
       << printed("%.4f", 100 * worst_lag) << " % of a cell (the shortest "
       << printed("%.3g", shortest) << " s).\n";
  out_ << "CPUs, as each thread saw itself:\n";
  for (const int n : counts_)
    out_ << "  " << n << (n == 1 ? " thread: " : " threads: ")
         << cpu_list(first_of_[n]->cpus, ",") << "\n";
}

void TableWriter::end_block() {
  if (rows_.empty()) return;
  for (const Row& r : rows_) {
    if (std::find(counts_.begin(), counts_.end(), r.threads) == counts_.end())
      counts_.push_back(r.threads);
    if (std::find(kernels_.begin(), kernels_.end(), r.kernel) == kernels_.end())
      kernels_.push_back(r.kernel);
    first_of_.emplace(r.threads, &r);
  }
  std::sort(counts_.begin(), counts_.end());
  heading();
  kernel_rows();
  summary_rows();
  out_ << std::flush;
  rows_.clear();
  counts_.clear();
  kernels_.clear();
  first_of_.clear();
}

}  // namespace

const char* const CSV_COLUMNS[] = {"kernel",
                                   "block",
                                   "cores",
                                   "threads",
                                   "bytes_per_thread",
                                   "seconds",
                                   "gb_per_s",
                                   "thread_gb_per_s_min",
                                   "thread_gb_per_s_max",
                                   "clock_ghz_one_core",
                                   "clock_ghz",
                                   "ceiling_gb_per_s",
                                   "cpus",
                                   "calls_per_thread",
                                   "repeat",
                                   "gb_per_s_min",
                                   "gb_per_s_max",
                                   "efficiency",
                                   "of_ceiling",
                                   "start_lag_us",
                                   "shared",
                                   "ceiling_loop",
                                   "setup_ms",
                                   nullptr};

std::unique_ptr<Writer> make_writer(Format format, std::ostream& out) {
  switch (format) {
    case Format::kCsv:
      return std::make_unique<CsvWriter>(out);
    case Format::kJson:
      return std::make_unique<JsonWriter>(out);
    case Format::kTable:
      break;
  }
  return std::make_unique<TableWriter>(out);
}

std::string duration_text(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600)
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) +
           " s";
  return std::to_string(whole / 3600) + " h " +
         std::to_string(whole % 3600 / 60) + " min";
}
