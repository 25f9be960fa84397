#include "sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>
#include <system_error>
#include <utility>

#include "cells.h"
#include "kernels.h"
#include "machine_limits.h"
#include "memory.h"
#include "options.h"
#include "output.h"
#include "placement.h"
#include "plan.h"
#include "team.h"
#include "topology.h"

namespace {

constexpr char kProgram[] = "hashbench_cores";
// The first pass times a cell's calls for this long, at most; with --bytes it
// only feeds the estimate.
constexpr double kFirstPassSeconds = 0.02;
constexpr double kFirstPassSecondsForBytes = 0.005;
constexpr std::uint64_t kMostCalls = 0xFFFFFFFF;

int bad_argument(std::ostream& err, const std::string& why) {
  err << kProgram << ": " << why << "\n" << usage_line() << "\n";
  return 2;
}

int failure(std::ostream& err, const std::string& why) {
  err << kProgram << ": " << why << "\n";
  return 1;
}

std::string block_label(const Block& block) { return block.name; }

std::string megabytes(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

// A block's length rounded up to whole pages: each block has pages of its own.
std::size_t block_pages(const Block& block) {
  const std::size_t page = page_bytes();
  return (block.length + page - 1) / page * page;
}

// What one cell of a kernel (or the ceiling) does at a block size.
struct CellPlan {
  SlotCell cell = nullptr;
  std::uint32_t calls = 0;
  double seconds_alone = 0;  // what the calls take one core, alone
};

// One run of a cell, in figures.
struct Figures {
  double gb_per_s = 0;
  double seconds = 0;
  double thread_min = 0;
  double thread_max = 0;
  double lag_seconds = 0;
};

// A cell's runs: the median one and the extremes.
struct Measured {
  Figures median;
  double gb_min = 0;
  double gb_max = 0;
};

class Sweep {
 public:
  Sweep(const Options& options, const Topology& topology, std::vector<Pu> order,
        std::vector<int> counts, std::ostream& err)
      : options_(options),
        topology_(topology),
        order_(std::move(order)),
        counts_(std::move(counts)),
        err_(err) {}

  // Refuses, with the reason in `why`, when the largest block on every thread
  // of the largest count does not fit in the memory there is.
  bool memory_fits(std::string& why) const;
  // The first pass: each cell's calls, and how long one core takes over them.
  bool first_pass(std::string& why);
  std::vector<std::string> preamble() const;
  bool run(Writer& writer, std::string& why);

 private:
  bool measure(Team& team, const CellPlan& plan, const Block& block,
               Measured& measured, std::string& why) const;
  // One core count of block b: its team, clocks, ceiling and kernels' cells.
  bool run_count(std::size_t b, int n, std::vector<double>& one_core,
                 Writer& writer, std::string& why);
  double estimate_of_count(std::size_t b) const;
  void progress(std::size_t b, int threads, std::size_t k);

  const Options& options_;
  const Topology& topology_;
  std::vector<Pu> order_;
  std::vector<int> counts_;
  std::ostream& err_;
  // plans_[b][k]: block b (as options.blocks), kernel k (as options.kernels);
  // ceilings_[b]: the read ceiling of block b.
  std::vector<std::vector<CellPlan>> plans_;
  std::vector<CellPlan> ceilings_;
  std::vector<double> setup_seconds_;
  double clock_seconds_ = 0;
  double estimate_ = 0;       // of the whole sweep, from one core alone
  double estimate_done_ = 0;  // ... of what is done
  std::uint64_t began_ = 0;
  std::size_t cells_done_ = 0;
};

bool Sweep::memory_fits(std::string& why) const {
  std::size_t largest = 0;
  const Block* biggest = nullptr;
  for (const std::size_t b : options_.blocks) {
    if (block_pages(BLOCKS[b]) > largest) {
      largest = block_pages(BLOCKS[b]);
      biggest = &BLOCKS[b];
    }
  }
  const std::uint64_t most = static_cast<std::uint64_t>(counts_.back());
  const std::uint64_t blocks = options_.shared ? 1 : most;
  const std::uint64_t available = memory_figure();
  if (blocks * largest <= available) return true;
  if (options_.shared) {
    why = "one shared " + block_label(*biggest) + " block needs " +
          megabytes(largest) + ", but " + megabytes(available) +
          " of memory is available";
    return false;
  }
  const std::uint64_t fit = available / largest;
  why = std::to_string(most) +
        (most == 1
             ? " core with a " + block_label(*biggest) + " block needs "
             : " cores with a " + block_label(*biggest) + " block each need ") +
        megabytes(blocks * largest) + ", but " + megabytes(available) +
        " of memory is available: " +
        (fit == 0 ? std::string("not even 1 core would fit")
                  : std::to_string(fit) + (fit == 1 ? " core" : " cores") +
                        " would fit");
  return false;
}

bool Sweep::first_pass(std::string& why) {
  const double target = options_.bytes != 0
                            ? kFirstPassSecondsForBytes
                            : std::min(kFirstPassSeconds, options_.seconds / 5);
  // Calls per second of `cell` on the team's one thread: calls grow until they
  // take `target`.
  auto rate = [&](Team& team, SlotCell cell, const Block& block) {
    std::uint64_t calls = 1;
    for (;;) {
      const CellRun timed =
          team.run(cell, block.length, static_cast<std::uint32_t>(calls));
      const double seconds = timed.thread_seconds(0);
      if (seconds >= target || calls >= kMostCalls / 8)
        return static_cast<double>(calls) / std::max(seconds, 1e-9);
      const double grow =
          seconds > 0 ? std::clamp(1.2 * target / seconds, 2.0, 8.0) : 8.0;
      calls = static_cast<std::uint64_t>(static_cast<double>(calls) * grow);
    }
  };
  auto plan_of = [&](SlotCell cell, const Block& block, double per_second) {
    CellPlan plan{cell, 0, 0};
    double calls =
        options_.bytes != 0
            ? std::ceil(static_cast<double>(options_.bytes) / block.length)
            : std::round(options_.seconds * per_second);
    calls = std::clamp(calls, 1.0, static_cast<double>(kMostCalls));
    plan.calls = static_cast<std::uint32_t>(calls);
    plan.seconds_alone = calls / per_second;
    return plan;
  };
  for (const std::size_t b : options_.blocks) {
    const Block& block = BLOCKS[b];
    Team team(topology_, {order_.front()}, block_pages(block), options_.shared);
    if (!team.error().empty()) {
      why = team.error();
      return false;
    }
    setup_seconds_.push_back(team.setup_seconds());
    if (clock_seconds_ == 0) {
      const std::uint64_t start = ThreadSlot::now();
      team.clock_alone();
      clock_seconds_ = static_cast<double>(ThreadSlot::now() - start) * 1e-9;
    }
    std::vector<CellPlan> plans;
    for (const std::size_t k : options_.kernels) {
      const SlotCell cell = KERNEL_CELLS[k];
      plans.push_back(plan_of(cell, block, rate(team, cell, block)));
    }
    plans_.push_back(std::move(plans));
    ceilings_.push_back(
        plan_of(ceiling_cell, block, rate(team, ceiling_cell, block)));
  }
  for (std::size_t b = 0; b < options_.blocks.size(); ++b)
    estimate_ += estimate_of_count(b) * static_cast<double>(counts_.size());
  return true;
}

// What one core count of block b takes: the team's set-up, the two clock
// probes, the ceiling and the kernels' cells, as one core alone would.
double Sweep::estimate_of_count(std::size_t b) const {
  const double cells = std::accumulate(plans_[b].begin(), plans_[b].end(),
                                       ceilings_[b].seconds_alone,
                                       [](double sum, const CellPlan& plan) {
                                         return sum + plan.seconds_alone;
                                       });
  return setup_seconds_[b] + 2 * clock_seconds_ + cells * options_.repeat;
}

std::vector<std::string> Sweep::preamble() const {
  std::set<int> packages;
  std::set<std::pair<int, int>> domains;
  for (const Pu& pu : topology_.pus()) {
    packages.insert(pu.package);
    domains.insert({pu.package, pu.l3});
  }
  std::string counts, cpus, blocks;
  for (const int n : counts_)
    counts += (counts.empty() ? "" : ",") + std::to_string(n);
  for (const Pu& pu : order_)
    cpus += (cpus.empty() ? "" : ",") + std::to_string(pu.cpu);
  for (const std::size_t b : options_.blocks)
    blocks += (blocks.empty() ? "" : ",") + block_label(BLOCKS[b]);
  const std::size_t cells =
      options_.blocks.size() * counts_.size() * options_.kernels.size();
  std::vector<std::string> lines;
  lines.push_back(
      std::string(kProgram) + ": " + std::to_string(options_.kernels.size()) +
      (options_.kernels.size() == 1 ? " kernel" : " kernels") + " x blocks " +
      blocks + " x " + (options_.smt ? "threads " : "cores ") + counts + " (" +
      std::to_string(cells) + " cells; " +
      (options_.shared ? "one block shared by every thread"
                       : "each thread its own block") +
      "; " +
      (options_.bytes != 0
           ? std::to_string(options_.bytes) + " bytes per thread and cell"
           : "per cell, the calls one core makes alone in " +
                 std::to_string(options_.seconds).substr(0, 5) + " s") +
      (options_.repeat > 1
           ? "; each cell " + std::to_string(options_.repeat) + " times"
           : std::string()) +
      ")");
  lines.push_back("Topology: " + std::to_string(topology_.pus().size()) +
                  " CPUs this process may use, " +
                  std::to_string(core_count(topology_.pus())) + " cores, " +
                  std::to_string(packages.size()) +
                  (packages.size() == 1 ? " package, " : " packages, ") +
                  std::to_string(domains.size()) +
                  (domains.size() == 1 ? " L3 domain" : " L3 domains") +
                  "; threads take " +
                  (options_.smt ? "every CPU, SMT siblings last"
                                : "one CPU per core, SMT siblings left out") +
                  ", in the order " + cpus);
  lines.push_back(std::string("Read ceiling: ") + widest_read_name() +
                  " loads, on the same threads and blocks");
  lines.push_back("Estimated time: about " + duration_text(estimate_) +
                  " (from one core alone; cells bound by a shared cache or "
                  "memory take longer on many cores)");
  return lines;
}

bool Sweep::measure(Team& team, const CellPlan& plan, const Block& block,
                    Measured& measured, std::string& why) const {
  const double bytes = static_cast<double>(plan.calls) * block.length;
  std::vector<Figures> runs;
  for (int r = 0; r < options_.repeat; ++r) {
    const CellRun timed = team.run(plan.cell, block.length, plan.calls);
    for (std::size_t i = 0; i < team.size(); ++i) {
      if (team.slot(i).iteration_counter != plan.calls) {
        why = "a thread made " +
              std::to_string(team.slot(i).iteration_counter) + " calls of " +
              std::to_string(plan.calls);
        return false;
      }
    }
    Figures f;
    f.seconds = timed.seconds();
    f.gb_per_s = static_cast<double>(team.size()) * bytes /
                 std::max(f.seconds, 1e-9) * 1e-9;
    f.thread_min = f.thread_max =
        bytes / std::max(timed.thread_seconds(0), 1e-9) * 1e-9;
    for (std::size_t i = 1; i < team.size(); ++i) {
      const double gb = bytes / std::max(timed.thread_seconds(i), 1e-9) * 1e-9;
      f.thread_min = std::min(f.thread_min, gb);
      f.thread_max = std::max(f.thread_max, gb);
    }
    f.lag_seconds = timed.start_lag_seconds();
    runs.push_back(f);
  }
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) {
    return a.gb_per_s < b.gb_per_s;
  });
  measured.median = runs[(runs.size() - 1) / 2];
  measured.gb_min = runs.front().gb_per_s;
  measured.gb_max = runs.back().gb_per_s;
  return true;
}

void Sweep::progress(std::size_t b, int threads, std::size_t k) {
  const std::size_t cells =
      options_.blocks.size() * counts_.size() * options_.kernels.size();
  const double elapsed = static_cast<double>(ThreadSlot::now() - began_) * 1e-9;
  const double left =
      estimate_done_ > 0
          ? std::max(0.0, estimate_ - estimate_done_) * elapsed / estimate_done_
          : estimate_;
  err_ << "cell " << cells_done_ << " of " << cells << " ("
       << block_label(BLOCKS[options_.blocks[b]]) << ", " << threads
       << (threads == 1 ? " thread, " : " threads, ")
       << KERNELS[options_.kernels[k]].label << "): about "
       << duration_text(left) << " left\n"
       << std::flush;
}

bool Sweep::run(Writer& writer, std::string& why) {
  began_ = ThreadSlot::now();
  for (std::size_t b = 0; b < options_.blocks.size(); ++b) {
    std::vector<double> one_core(options_.kernels.size(), 0);
    const bool done = std::all_of(counts_.begin(), counts_.end(), [&](int n) {
      return run_count(b, n, one_core, writer, why);
    });
    if (!done) return false;
    writer.end_block();
  }
  return true;
}

bool Sweep::run_count(std::size_t b, int n, std::vector<double>& one_core,
                      Writer& writer, std::string& why) {
  const Block& block = BLOCKS[options_.blocks[b]];
  const std::vector<Pu> cpus(order_.begin(), order_.begin() + n);
  Team team(topology_, cpus, block_pages(block), options_.shared);
  if (!team.error().empty()) {
    why = team.error();
    return false;
  }
  estimate_done_ += setup_seconds_[b] + 2 * clock_seconds_ +
                    ceilings_[b].seconds_alone * options_.repeat;
  Row row;  // what every row of the count has
  row.block = block_label(block);
  row.cores = core_count(cpus);
  row.threads = n;
  row.repeat = options_.repeat;
  row.shared = options_.shared;
  row.ceiling_loop = widest_read_name();
  row.setup_ms = team.setup_seconds() * 1e3;
  row.clock_ghz_one_core = team.clock_alone() * 1e-9;
  team.clock_together();
  for (std::size_t i = 0; i < team.size(); ++i) {
    row.clock_ghz +=
        team.slot(i).clock_hz * 1e-9 / static_cast<double>(team.size());
    row.cpus.push_back(team.slot(i).cpu_seen);
  }
  Measured ceiling;
  if (!measure(team, ceilings_[b], block, ceiling, why)) return false;
  row.ceiling_gb_per_s = ceiling.median.gb_per_s;

  for (std::size_t k = 0; k < options_.kernels.size(); ++k) {
    const CellPlan& plan = plans_[b][k];
    Measured m;
    if (!measure(team, plan, block, m, why)) return false;
    if (n == 1) one_core[k] = m.median.gb_per_s;
    row.kernel = KERNELS[options_.kernels[k]].label;
    row.calls_per_thread = plan.calls;
    row.bytes_per_thread = std::uint64_t{plan.calls} * block.length;
    row.seconds = m.median.seconds;
    row.gb_per_s = m.median.gb_per_s;
    row.gb_per_s_min = m.gb_min;
    row.gb_per_s_max = m.gb_max;
    row.thread_gb_per_s_min = m.median.thread_min;
    row.thread_gb_per_s_max = m.median.thread_max;
    row.efficiency = one_core[k] > 0 ? row.gb_per_s / (one_core[k] * n) : 0;
    row.of_ceiling =
        row.ceiling_gb_per_s > 0 ? row.gb_per_s / row.ceiling_gb_per_s : 0;
    row.start_lag_us = m.median.lag_seconds * 1e6;
    writer.row(row);
    ++cells_done_;
    estimate_done_ += plan.seconds_alone * options_.repeat;
    progress(b, n, k);
  }
  return true;
}

}  // namespace

int run_cores(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  std::string why;
  const std::optional<Options> options = parse_options(args, why);
  if (!options) return bad_argument(err, why);
  if (options->help) {
    out << help_text() << std::flush;
    return 0;
  }
  const Topology topology;
  if (!topology.error().empty()) return failure(err, topology.error());
  std::vector<Pu> order = thread_order(topology.pus(), options->smt);
  const std::optional<std::vector<int>> counts =
      core_counts(*options, static_cast<int>(order.size()), why);
  if (!counts) return bad_argument(err, why);

  std::ofstream file;
  if (!options->output.empty()) {
    file.open(options->output);
    if (!file) return bad_argument(err, "-o: cannot write " + options->output);
  }
  std::ostream& sink = options->output.empty() ? out : file;

  Sweep sweep(*options, topology, std::move(order), *counts, err);
  if (!sweep.memory_fits(why)) return failure(err, why);
  build_crc_tables();
  try {
    if (!sweep.first_pass(why)) return failure(err, why);
    // The preamble heads the table; it also goes to the progress's stream
    // unless that would show it twice.
    const bool table = options->format == Format::kTable;
    for (const std::string& line : sweep.preamble()) {
      if (table) sink << line << "\n";
      if (!table || !options->output.empty()) err << line << "\n";
    }
    sink << std::flush;
    err << std::flush;
    const std::unique_ptr<Writer> writer = make_writer(options->format, sink);
    if (!sweep.run(*writer, why)) return failure(err, why);
  } catch (const std::system_error& e) {
    return failure(err, std::string("cannot start the threads: ") + e.what());
  }
  sink << std::flush;
  if (!sink) return failure(err, "cannot write the output");
  return 0;
}
