/*
 * Turns kernels, blocks and team sizes into measured rows, in two stages. first_pass must come
 * first: on one thread it fixes how many calls each cell makes and fills the plans, the index into
 * them and the time estimate, all of which run then reads. run walks the blocks and, within each,
 * the team sizes; run_team builds the team, probes its clocks, measures the read ceiling and then
 * each group, and hands finished rows to the writer. Ceiling and kernels both go through measure,
 * which repeats and retries the cells and reduces their runs with figures_of and median_of.
 */
#include "sweep.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

#include "interrupt.h"
#include "machine_limits.h"
#include "memory.h"
#include "pages.h"
#include "placement.h"
#include "plan.h"
#include "texts.h"
#include "watchdog.h"

namespace {

// The first pass's timer: the calls on the one thread of a team.
class TeamTimer : public CallTimer {
 public:
  explicit TeamTimer(Team& team) : team_(team) {}
  double seconds(const BoundCell& cell, std::uint32_t length,
                 std::uint32_t calls) override {
    // The team has a single thread, so thread 0's own time is the whole measurement.
    return team_.run(cell, length, calls, false).thread_seconds(0);
  }

 private:
  // Not owned: the team must outlive the timer. In first_pass both are locals of one loop
  // iteration, the timer declared after its team and so destroyed before it.
  Team& team_;
};

// The row's conditions: the median run's, the retries of all its runs, and
// disturbed if any run it kept was.
void fill_conditions(Row& row, const Measured& m) {
  const CellConditions& c = m.median.conditions;
  // Taken from the cell as a whole, not from c: the median run may be undisturbed while another
  // kept run was not.
  row.disturbed = m.disturbed;
  row.retries = m.retries;
  // The caller reuses one Row for all of a team's kernels, so an absent share must clear what the
  // previous kernel left here.
  row.run_delay_pct.reset();
  row.steal_pct.reset();
  row.involuntary_switches = c.involuntary_switches;
  // The shares are fractions and the row holds percent: 0.03 becomes 3.
  if (c.run_delay_share) row.run_delay_pct = 100 * *c.run_delay_share;
  if (c.steal_share) row.steal_pct = 100 * *c.steal_share;
  row.run_delay_cpu = c.run_delay_cpu;
  row.migrations = c.migrations;
  row.clock_ghz_before = c.clock_ghz_before;
  row.clock_ghz_after = c.clock_ghz_after;
  row.gb_per_s_concurrent = m.median.gb_per_s_concurrent;
  // The fastest thread's rate over the slowest's: 12 and 8 GB/s give 1.5. A slowest rate of 0
  // gives 0 rather than a division by zero.
  row.thread_rate_ratio =
      m.median.thread_min > 0 ? m.median.thread_max / m.median.thread_min : 0;
}

}  // namespace

Figures figures_of(const CellRun& run, double bytes_per_thread, double length,
                   const DisturbedWhen& when) {
  const std::size_t threads = run.ends.size();
  Figures f;
  f.seconds = run.seconds();
  // The team's bytes over the whole run's time: 4 threads of 1e9 bytes each in 0.5 s make 8 GB/s.
  // The floor of one nanosecond keeps a zero reading from dividing by zero.
  f.gb_per_s = static_cast<double>(threads) * bytes_per_thread /
               std::max(f.seconds, 1e-9) * 1e-9;
  for (std::size_t i = 0; i < threads; ++i) {
    const double gb =
        bytes_per_thread / std::max(run.thread_seconds(i), 1e-9) * 1e-9;
    // The first thread seeds both extremes; starting from the default 0, the minimum would stay 0.
    f.thread_min = i == 0 ? gb : std::min(f.thread_min, gb);
    f.thread_max = i == 0 ? gb : std::max(f.thread_max, gb);
  }
  f.lag_seconds = run.start_lag_seconds();
  if (length > 0) f.gb_per_s_concurrent = concurrent_gb_per_s(run, length);
  f.conditions = conditions_of(run, when);
  return f;
}

Measured median_of(std::vector<Figures> runs) {
  // Copied out before the sort below, which loses the order the runs were made in.
  std::vector<double> in_order(runs.size());
  std::transform(runs.begin(), runs.end(), in_order.begin(),
                 [](const Figures& run) { return run.gb_per_s; });
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) {
    return a.gb_per_s < b.gb_per_s;
  });
  // Index (n - 1) / 2 of the sorted runs: 2 of 0..4 for five runs, 1 of 0..3 for four. With no
  // runs the unsigned n - 1 would wrap, hence the precondition. The retries and the disturbed flag
  // keep their defaults here; measure sets them.
  return {runs[(runs.size() - 1) / 2], runs.front().gb_per_s,
          runs.back().gb_per_s, std::move(in_order)};
}

double efficiency(double gb_per_s, double one_thread_gb_per_s, int threads) {
  // For example, 30 GB/s on 4 threads against 10 GB/s on one gives 30 / 40 = 0.75.
  return one_thread_gb_per_s > 0
             ? gb_per_s / (one_thread_gb_per_s * static_cast<double>(threads))
             : 0;
}

double share_of_ceiling(double gb_per_s, double ceiling_gb_per_s) {
  return ceiling_gb_per_s > 0 ? gb_per_s / ceiling_gb_per_s : 0;
}

// The options, the topology and the error stream are held by reference and must outlive the sweep.
// The groups are formed from the member kernels_, since the parameter has been moved from; that
// relies on groups_ being declared after kernels_ in the class.
Sweep::Sweep(const Options& options, std::vector<ListedKernel> kernels,
             const Topology& topology, std::vector<Pu> order,
             std::vector<int> team_sizes, std::vector<SweepBlock> blocks,
             std::ostream& err)
    : options_(options),
      kernels_(std::move(kernels)),
      topology_(topology),
      order_(std::move(order)),
      team_sizes_(std::move(team_sizes)),
      blocks_(std::move(blocks)),
      err_(err),
      groups_(name_groups(kernels_)) {}

// The block's pages, with the most overread bytes of the chosen kernels as
// readable slack after its end.
std::size_t Sweep::block_bytes(std::uint32_t length) const {
  std::uint32_t slack = 0;
  for (const ListedKernel& kernel : kernels_)
    slack = std::max(slack, kernel.descriptor.overread);
  // The length is widened to 64 bits before the slack is added, so a block near 4 GiB cannot wrap
  // to a tiny size.
  return block_pages(std::uint64_t{length} + slack, page_size());
}

bool Sweep::first_pass(std::string& why) {
  for (std::size_t nth = 0; nth < blocks_.size(); ++nth) {
    // The zeros are placeholders: where the block has no bytes at a size, the entry stays 0 and is
    // no valid index. Later loops skip those sizes by the same test on the bytes.
    plan_of_.emplace_back(team_sizes_.size(), 0);
    // One pass for each length the block has over the sizes.
    std::vector<std::uint32_t> lengths;
    for (std::size_t s = 0; s < team_sizes_.size(); ++s) {
      const std::uint32_t length = blocks_[nth].bytes[s];
      if (length == 0) continue;
      const auto known = std::find(lengths.begin(), lengths.end(), length);
      if (known != lengths.end()) {
        // This block's plans are the last lengths.size() entries of plans_. With 3 plans from
        // earlier blocks and 2 from this one, its first length is found at 5 - 2 + 0 = 3.
        plan_of_[nth][s] = plans_.size() - lengths.size() +
                           static_cast<std::size_t>(known - lengths.begin());
        continue;
      }
      lengths.push_back(length);
      Team team(topology_, {order_.front()}, block_bytes(length),
                options_.shared);
      if (!team.error().empty()) {
        why = team.error();
        return false;
      }
      // Pushed once per plan, in step with plans_, so that one index serves both vectors.
      setup_seconds_.push_back(team.setup_seconds());
      // The clock probe is timed only on the first team; 0 means not timed yet, and the estimate
      // uses that one figure for all the teams.
      if (clock_seconds_ == 0) {
        const std::uint64_t start = ThreadSlot::now();
        team.clock_alone();
        clock_seconds_ = static_cast<double>(ThreadSlot::now() - start) * 1e-9;
      }
      TeamTimer timer(team);
      cells_run(std::string("in the first pass at block ") + blocks_[nth].name +
                " on 1 core");
      // The index is taken before the push, when the size of plans_ is the position the new plan
      // is about to get.
      plan_of_[nth][s] = plans_.size();
      plans_.push_back(plan_block(options_, kernels_, length, timer));
      // A group makes its baseline's calls, so that each label reads the
      // same bytes.
      std::vector<CellPlan>& kernels = plans_.back().kernels;
      for (const std::vector<std::size_t>& group : groups_) {
        const CellPlan& baseline = kernels[group.front()];
        for (std::size_t i = 1; i < group.size(); ++i) {
          CellPlan& plan = kernels[group[i]];
          // The time is rescaled before the calls are overwritten, because the factor needs the
          // old count: 0.4 s for 200 calls becomes 0.6 s when the baseline makes 300.
          plan.seconds_alone *= static_cast<double>(baseline.calls) /
                                static_cast<double>(plan.calls);
          plan.calls = baseline.calls;
        }
      }
    }
  }
  // A second walk, by size rather than by distinct length: a plan shared by three sizes counts
  // three times, since each size gets its own team and cells.
  for (std::size_t nth = 0; nth < blocks_.size(); ++nth) {
    for (std::size_t s = 0; s < team_sizes_.size(); ++s) {
      if (blocks_[nth].bytes[s] == 0) continue;
      estimate_ += estimate_of_team(plan_of_[nth][s]);
      cells_ += kernels_.size();
    }
  }
  return true;
}

// The team's set-up, the two clock probes, the ceiling and the kernels' cells.
double Sweep::estimate_of_team(std::size_t p) const {
  const BlockPlans& plans = plans_[p];
  // The sum starts from the ceiling's time, as it is repeated like a kernel's cell. With 0.1 s of
  // set-up, 0.05 s a probe, 1.5 s of cells and 3 repeats: 0.1 + 0.1 + 4.5 = 4.7 s. Retries are not
  // foreseen.
  const double cells = std::accumulate(
      plans.kernels.begin(), plans.kernels.end(), plans.ceiling.seconds_alone,
      [](double sum, const CellPlan& plan) {
        return sum + plan.seconds_alone;
      });
  return setup_seconds_[p] + 2 * clock_seconds_ + cells * options_.repeat;
}

bool Sweep::measure(Team& team, const std::vector<const CellPlan*>& plans,
                    std::uint32_t length, std::vector<Measured>& measured,
                    std::string& why) const {
  const DisturbedWhen when{.share = options_.disturbed_percent / 100};
  std::vector<std::vector<Figures>> runs(plans.size());
  // One count for the group: a retry measures all its cells again, so each of them reports the
  // same number.
  int retries = 0;
  for (int r = 0; r < options_.repeat; ++r) {
    // The whole repeat of a group is measured again if any of its cells was
    // disturbed, so that the labels stay interleaved; it keeps the last.
    std::vector<Figures> repeat(plans.size());
    for (int attempt = 0;; ++attempt) {
      bool any = false;
      for (std::size_t n = 0; n < plans.size(); ++n) {
        // Three plans run as 0, 1, 2 on even repeats and 2, 1, 0 on odd ones, so a steady drift
        // does not always favour the same label. Results are stored by i, the plan's position,
        // whatever the running order.
        const std::size_t i = r % 2 == 0 ? n : plans.size() - 1 - n;
        const CellPlan& plan = *plans[i];
        const GuardedCell guarded(plan.kernel, plan.seconds_alone);
        const CellRun timed = team.run(plan.bound, length, plan.calls);
        for (std::size_t t = 0; t < team.size(); ++t) {
          // The figures below assume that each thread made exactly the planned calls; any other
          // count would give a false GB/s, so it ends the sweep with an error.
          if (team.slot(t).iteration_counter != plan.calls) {
            why = "a thread made " +
                  std::to_string(team.slot(t).iteration_counter) +
                  " calls of " + std::to_string(plan.calls);
            return false;
          }
        }
        repeat[i] = figures_of(timed, static_cast<double>(plan.calls) * length,
                               length, when);
        any = any || repeat[i].conditions.disturbed;
      }
      // With 2 retries a repeat is measured at most 3 times (attempts 0, 1 and 2), and the last is
      // kept even if still disturbed.
      if (!any || attempt == options_.retries) break;
      ++retries;
    }
    for (std::size_t i = 0; i < plans.size(); ++i) runs[i].push_back(repeat[i]);
  }
  measured.resize(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Looked up before the runs are moved into median_of, and stored after it, since its result
    // replaces the whole of measured[i].
    const bool kept_disturbed = std::any_of(
        runs[i].begin(), runs[i].end(),
        [](const Figures& kept) { return kept.conditions.disturbed; });
    measured[i] = median_of(std::move(runs[i]));
    measured[i].retries = retries;
    measured[i].disturbed = kept_disturbed;
  }
  return true;
}

Ending Sweep::run(Writer& writer, std::string& why) {
  began_ = ThreadSlot::now();
  // The kernels in the order of their rows, group by group.
  std::vector<std::string> kernels;
  for (const std::vector<std::size_t>& group : groups_)
    std::transform(group.begin(), group.end(), std::back_inserter(kernels),
                   [this](std::size_t k) { return kernels_[k].full_name; });
  for (std::size_t nth = 0; nth < blocks_.size(); ++nth) {
    // Each kernel's GB/s on the team of one thread.
    std::vector<double> one_thread(kernels_.size(), 0);
    std::vector<int> sizes;  // those the block has
    for (std::size_t s = 0; s < team_sizes_.size(); ++s) {
      if (blocks_[nth].bytes[s] == 0) continue;
      sizes.push_back(team_sizes_[s]);
      const Ending ending = run_team(nth, s, one_thread, writer, why);
      if (ending != Ending::kDone) return ending;
    }
    writer.end_block(kernels, sizes);
    if (!writer.ok()) return Ending::kWriteFailed;
  }
  // Reached only when all the blocks are done; a failed or interrupted sweep returns earlier,
  // without this call.
  writer.end_sweep();
  if (!writer.ok()) return Ending::kWriteFailed;
  return Ending::kDone;
}

Ending Sweep::run_team(std::size_t nth, std::size_t s,
                       std::vector<double>& one_thread, Writer& writer,
                       std::string& why) {
  if (stop_asked.load()) return Ending::kInterrupted;
  const int size = team_sizes_[s];
  const std::uint32_t length = blocks_[nth].bytes[s];
  const std::size_t p = plan_of_[nth][s];
  const BlockPlans& plans = plans_[p];
  const std::vector<Pu> cpus(order_.begin(), order_.begin() + size);
  Team team(topology_, cpus, block_bytes(length), options_.shared);
  if (!team.error().empty()) {
    why = team.error();
    return Ending::kFailed;
  }
  cells_run(std::string("at block ") + blocks_[nth].name + " on " +
            std::to_string(size) + (size == 1 ? " core" : " cores"));
  // Together with what each kernel adds below, this makes up the team's share in estimate_of_team,
  // so the two sums must change together. It is added ahead of the probes and the ceiling, but no
  // progress line is printed until they are over.
  estimate_done_ += setup_seconds_[p] + 2 * clock_seconds_ +
                    plans.ceiling.seconds_alone * options_.repeat;
  Row row;  // what every row of the team has
  row.block = blocks_[nth].name;
  row.physical_cores = physical_cores(cpus);
  row.threads = size;
  row.repeat = options_.repeat;
  row.shared = options_.shared;
  row.ceiling_loop = widest_read_name();
  row.setup_ms = team.setup_seconds() * 1e3;
  row.clock_ghz_one_core = team.clock_alone() * 1e-9;
  team.clock_together();
  // Read after clock_together. Each thread adds its reading divided by the team's size, so the sum
  // is the mean clock.
  for (std::size_t i = 0; i < team.size(); ++i) {
    row.clock_ghz +=
        team.slot(i).clock_hz * 1e-9 / static_cast<double>(team.size());
    row.cpus.push_back(team.slot(i).cpu_seen);
  }
  row.block_bytes = length;
  // The cache sizes are those of the team's first CPU alone.
  const PuCaches first = caches_of(cache_figures(topology_), cpus.front().cpu);
  row.l1d_bytes = first.l1d.bytes;
  row.l2_bytes = first.l2.bytes;
  row.l3_bytes = first.l3.bytes;
  std::vector<Measured> measured;
  // The ceiling is measured as a group of one, with the same repeats, retries and choice of median
  // as the kernels it is compared with.
  if (!measure(team, {&plans.ceiling}, length, measured, why))
    return Ending::kFailed;
  row.ceiling_gb_per_s = measured.front().median.gb_per_s;

  for (const std::vector<std::size_t>& group : groups_) {
    if (stop_asked.load()) return Ending::kInterrupted;
    std::vector<const CellPlan*> group_plans(group.size());
    std::transform(group.begin(), group.end(), group_plans.begin(),
                   [&](std::size_t k) { return &plans.kernels[k]; });
    if (!measure(team, group_plans, length, measured, why))
      return Ending::kFailed;
    // Ctrl-C during the group's cells: their rows are dropped.
    if (stop_asked.load()) return Ending::kInterrupted;
    for (std::size_t g = 0; g < group.size(); ++g) {
      const std::size_t k = group[g];
      const CellPlan& plan = plans.kernels[k];
      const Measured& m = measured[g];
      // Set before the efficiency is worked out, so a one-thread row is compared with itself and
      // gives 1.
      if (size == 1) one_thread[k] = m.median.gb_per_s;
      const ListedKernel& kernel = kernels_[k];
      row.kernel = kernel.full_name;
      // A plug-in's label, version and provenance; none for the ten.
      const bool plugin = !kernel.label.empty();
      row.plugin = kernel.label;
      row.plugin_version = plugin ? kernel.plugin_version : std::string();
      row.provenance = plugin ? kernel.provenance : std::string();
      row.calls_per_thread = plan.calls;
      // Widened before multiplying, as the product of two 32-bit values can pass 4 GiB.
      row.bytes_per_thread = std::uint64_t{plan.calls} * length;
      row.seconds = m.median.seconds;
      row.gb_per_s = m.median.gb_per_s;
      row.gb_per_s_min = m.gb_min;
      row.gb_per_s_max = m.gb_max;
      row.gb_per_s_runs = m.runs;
      row.thread_gb_per_s_min = m.median.thread_min;
      row.thread_gb_per_s_max = m.median.thread_max;
      row.efficiency = efficiency(row.gb_per_s, one_thread[k], size);
      row.of_ceiling = share_of_ceiling(row.gb_per_s, row.ceiling_gb_per_s);
      row.start_lag_us = m.median.lag_seconds * 1e6;
      row.pair_agrees = k < pair_agrees_.size() ? pair_agrees_[k] : -1;
      fill_conditions(row, m);
      writer.row(row);
      if (!writer.ok()) return Ending::kWriteFailed;
      // Counted only once the row is written, so the progress line never includes a row the writer
      // refused.
      ++cells_done_;
      estimate_done_ += plan.seconds_alone * options_.repeat;
      const double elapsed =
          static_cast<double>(ThreadSlot::now() - began_) * 1e-9;
      err_ << progress_line(cells_done_, cells_, row.block, size, row.kernel,
                            seconds_left(estimate_, estimate_done_, elapsed))
           << "\n"
           << std::flush;
    }
  }
  return Ending::kDone;
}
