// The sweep: for each chosen block, a team of each size in turn, its clocks,
// its read ceiling and each kernel's cell, every cell run --repeat times and
// reported by its median run, one row a cell. The kernels of one NAME under
// several labels are measured as a group, their cells interleaved repeat by
// repeat on the same team with the baseline's calls. The figures of a run, its
// median and the ratios to one core and to the ceiling are worked out by the
// functions here, apart from the threads, so that tests can hand them runs.
#ifndef HASHBENCH_CORES_SWEEP_H_
#define HASHBENCH_CORES_SWEEP_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "conditions.h"
#include "first_pass.h"
#include "kernel_list.h"
#include "levels.h"
#include "options.h"
#include "output.h"
#include "team.h"
#include "topology.h"

// One run of a cell, in figures.
struct Figures {
  double gb_per_s = 0;  // threads x bytes per thread / seconds, 10^9 B/s
  double seconds = 0;
  double thread_min = 0;  // the slowest thread's own GB/s ...
  double thread_max = 0;  // ... and the fastest's
  double lag_seconds = 0;
  // While every thread ran: their GB/s together, up to the first's end.
  double gb_per_s_concurrent = 0;
  CellConditions conditions;  // empty for an unwatched run
};

// A cell's runs: the median one, the extremes of their GB/s, and every
// run's GB/s in run order.
struct Measured {
  Figures median;
  double gb_min = 0;
  double gb_max = 0;
  std::vector<double> runs;
  // Runs measured again for being disturbed, over all the repeats; and
  // whether a kept run was still disturbed after its retries.
  int retries = 0;
  bool disturbed = false;
};

// The figures of `run`, in which each thread moved `bytes_per_thread` in
// calls of `length` bytes (0: no concurrent figure), judged by `when`.
Figures figures_of(const CellRun& run, double bytes_per_thread,
                   double length = 0, const DisturbedWhen& when = {});

// The run of median GB/s (for an even count, the lower of the middle two),
// and the lowest and highest GB/s. `runs` is not empty.
Measured median_of(std::vector<Figures> runs);

// GB/s on `threads` threads against one thread's times `threads`; 0 without
// a one-thread figure.
double efficiency(double gb_per_s, double one_thread_gb_per_s, int threads);
// GB/s as a share of the read ceiling's; 0 without a ceiling.
double share_of_ceiling(double gb_per_s, double ceiling_gb_per_s);

// How a sweep ended: every cell done; a team that could not be had (`why`
// says why); a write of the output that failed; or Ctrl-C (stop_asked).
enum class Ending { kDone, kFailed, kWriteFailed, kInterrupted };

class Sweep {
 public:
  // `kernels`: the chosen ones, in the order of their rows within a group
  // (choose_kernels); `order`: the threads' PUs; `team_sizes`: ascending, 1
  // first; `blocks`: each block's bytes at each of team_sizes.
  Sweep(const Options& options, std::vector<ListedKernel> kernels,
        const Topology& topology, std::vector<Pu> order,
        std::vector<int> team_sizes, std::vector<SweepBlock> blocks,
        std::ostream& err);

  // The pair check's verdict of each kernel (agree.h's PairCheck::agrees),
  // which its rows' pair_agrees give; -1 for every row until it is set.
  void set_pair_agrees(std::vector<int> agrees) {
    pair_agrees_ = std::move(agrees);
  }

  // The first pass: each cell's calls, and how long one core takes over them.
  bool first_pass(std::string& why);
  // The whole sweep's time as one core alone would take it, once the first
  // pass is done.
  double estimate() const { return estimate_; }
  // Each cell's row into `writer` as the cell completes. It stops at once on
  // a failed write, and on Ctrl-C after the cell in progress, whose row it
  // drops.
  Ending run(Writer& writer, std::string& why);

 private:
  // The cells of `plans`, a group measured together, --repeat times: each
  // repeat runs every one back to back, in the given order on even repeats
  // and in reverse on odd ones. measured[i] is plans[i]'s.
  bool measure(Team& team, const std::vector<const CellPlan*>& plans,
               std::uint32_t length, std::vector<Measured>& measured,
               std::string& why) const;
  // The team of the s-th size on the nth block: its clocks, its ceiling and
  // its kernels' cells.
  Ending run_team(std::size_t nth, std::size_t s,
                  std::vector<double>& one_thread, Writer& writer,
                  std::string& why);
  // What one team on the p-th plans takes, as one core alone would.
  double estimate_of_team(std::size_t p) const;
  // Each thread's pages for a block of `length`: the length, and the chosen
  // kernels' overread after it, in whole pages.
  std::size_t block_bytes(std::uint32_t length) const;

  const Options& options_;
  std::vector<ListedKernel> kernels_;
  const Topology& topology_;
  std::vector<Pu> order_;
  std::vector<int> team_sizes_;
  std::vector<SweepBlock> blocks_;
  std::ostream& err_;
  // The kernels as measured together, by position in kernels_.
  std::vector<std::vector<std::size_t>> groups_;
  std::vector<int> pair_agrees_;  // by position in kernels_; empty: none
  // plans_[plan_of_[nth][s]]: the plans of the nth block at the s-th size,
  // one for each of its lengths; setup_seconds_ of the first pass's team.
  std::vector<BlockPlans> plans_;
  std::vector<double> setup_seconds_;
  std::vector<std::vector<std::size_t>> plan_of_;
  std::size_t cells_ = 0;
  double clock_seconds_ = 0;
  double estimate_ = 0;       // of the whole sweep, from one core alone
  double estimate_done_ = 0;  // ... of what is done
  std::uint64_t began_ = 0;
  std::size_t cells_done_ = 0;
};

#endif  // HASHBENCH_CORES_SWEEP_H_
