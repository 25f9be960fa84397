#include "team.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cpu.h"
#include "machine_limits.h"
#include "pages.h"
#include "watchdog.h"

namespace {

// A free function, since a plain function pointer cannot hold the member function pin_this_thread.
bool pin_by_topology(const Topology& topology, int cpu, std::string& why) {
  return topology.pin_this_thread(cpu, why);
}

}  // namespace

bool (*pin_thread)(const Topology&, int, std::string&) = pin_by_topology;
void* (*take_pages)(std::size_t) = allocate_pages;
ThreadConditions (*read_conditions)() = read_thread_conditions;
double (*probe_clock_hz)() = measure_core_hz_quickly;

// Needs at least one thread, and no end before the release, as the subtraction is unsigned. With
// the release at 1000 and ends at 4000 and 6000 it is 5000 ns, or 0.000005 s.
double CellRun::seconds() const {
  return static_cast<double>(*std::max_element(ends.begin(), ends.end()) -
                             release) *
         1e-9;
}

double CellRun::thread_seconds(std::size_t i) const {
  return static_cast<double>(ends[i] - starts[i]) * 1e-9;
}

double CellRun::start_lag_seconds() const {
  return static_cast<double>(*std::max_element(starts.begin(), starts.end()) -
                             release) *
         1e-9;
}

Team::Team(const Topology& topology, std::vector<Pu> cpus,
           std::size_t block_bytes, bool shared)
    : topology_(topology),
      cpus_(std::move(cpus)),
      block_bytes_(block_bytes),
      shared_(shared),
      slots_(new ThreadSlot[cpus_.size()]),
      blocks_(shared ? 1 : cpus_.size(), nullptr),
      errors_(cpus_.size()),
      watches_(cpus_.size()),
      first_counts_(cpus_.size(), 0),
      start_(cpus_.size()),
      sync_(cpus_.size() + 1) {
  const std::uint64_t began = ThreadSlot::now();
  if (shared_) {
    blocks_[0] = static_cast<char*>(take_pages(block_bytes_));
    if (blocks_[0] == nullptr) errors_[0] = "no memory for the shared block";
  }
  threads_.reserve(cpus_.size());
  for (std::size_t i = 0; i < cpus_.size(); ++i)
    threads_.emplace_back(&Team::work, this, i);
  sync_.arrive_and_wait();  // every thread pinned and its block zeroed
  const auto failed =
      std::find_if(errors_.begin(), errors_.end(),
                   [](const std::string& why) { return !why.empty(); });
  if (failed != errors_.end()) error_ = *failed;
  setup_seconds_ = static_cast<double>(ThreadSlot::now() - began) * 1e-9;
}

Team::~Team() {
  order({.task = Task::kQuit});
  for (std::thread& thread : threads_) thread.join();
  for (char* block : blocks_)
    if (block != nullptr) free_pages(block, block_bytes_);
}

void Team::prepare(std::size_t index) {
  ThreadSlot& mine = slots_[index];
  std::string why;
  // A thread that fails just returns from here: work() still arrives at the barrier, so the
  // constructor is not left waiting.
  if (!pin_thread(topology_, cpus_[index].cpu, why)) {
    errors_[index] = why;
    return;
  }
  mine.cpu_seen = current_cpu();
  if (shared_) {
    mine.block = blocks_[0];
    // The first thread writes the shared block, once; the others read it only
    // after the barrier that ends the set-up.
    if (index == 0 && mine.block != nullptr)
      std::memset(blocks_[0], 0, block_bytes_);
    return;
  }
  char* block = static_cast<char*>(take_pages(block_bytes_));
  if (block == nullptr) {
    errors_[index] = "no memory for a thread's block";
    return;
  }
  std::memset(block, 0, block_bytes_);
  blocks_[index] = block;
  mine.block = block;
}

void Team::work(std::size_t index) {
  const SignalStack signal_stack;  // a kernel's stack overflow is caught too
  prepare(index);
  sync_.arrive_and_wait();  // ready
  ThreadSlot& mine = slots_[index];
  // Run by the last thread to arrive, before any is let go.
  const auto stamp_release = [this] { release_ = ThreadSlot::now(); };
  for (;;) {
    sync_.arrive_and_wait();  // an order
    const Command command = command_;
    switch (command.task) {
      case Task::kQuit:
        return;
      case Task::kCell:
        run_cell(index, command);
        break;
      case Task::kClockAlone:
        if (index == 0) mine.clock_hz = measure_core_hz();
        break;
      case Task::kClockTogether:
        start_.arrive_and_wait(stamp_release);
        mine.clock_hz = measure_core_hz();
        break;
    }
    sync_.arrive_and_wait();  // done
  }
}

void Team::run_cell(std::size_t index, const Command& command) {
  ThreadSlot& mine = slots_[index];
  Watch& watch = watches_[index];
  // Run by the last thread to arrive, before any is let go.
  const auto stamp_release = [this] { release_ = ThreadSlot::now(); };
  mine.hash_fn = command.cell.hash;
  command.cell.cell(mine, command.length, 1);
  if (command.watched) {
    watch.clock_before_hz = probe_clock_hz();
    watch.before = read_conditions();
  }
  start_.arrive_and_wait(stamp_release);
  command.cell.cell(mine, command.length, command.calls);
  if (!command.watched) return;
  // The first thread done reads every thread's count once, while the others
  // still run.
  if (finished_.fetch_add(1, std::memory_order_acq_rel) == 0) {
    first_done_ = ThreadSlot::now();
    for (std::size_t i = 0; i < size(); ++i)
      first_counts_[i] = slots_[i].iteration_counter;
  }
  // The stamp before the reading, as the release came after the reading
  // before: the thread's time lies within its two readings.
  watch.after_stamp = ThreadSlot::now();
  watch.after = read_conditions();
  start_.arrive_and_wait();  // every thread done: the clock as it ended
  watch.clock_after_hz = probe_clock_hz();
}

void Team::order(const Command& command) {
  command_ = command;
  sync_.arrive_and_wait();  // the threads take the order
  if (command.task != Task::kQuit)
    sync_.arrive_and_wait();  // ... and carry it out
}

CellRun Team::run(const BoundCell& cell, std::uint32_t length,
                  std::uint32_t calls, bool watched) {
  finished_.store(0, std::memory_order_relaxed);
  order({.task = Task::kCell,
         .cell = cell,
         .length = length,
         .calls = calls,
         .watched = watched});
  CellRun run;
  run.release = release_;
  for (std::size_t i = 0; i < size(); ++i) {
    run.starts.push_back(slots_[i].start_clock);
    run.ends.push_back(slots_[i].end_clock);
  }
  if (!watched) return run;
  for (const Watch& watch : watches_) {
    run.before.push_back(watch.before);
    run.after.push_back(watch.after);
    run.after_stamps.push_back(watch.after_stamp);
    run.clock_before_hz.push_back(watch.clock_before_hz);
    run.clock_after_hz.push_back(watch.clock_after_hz);
  }
  run.first_done = first_done_;
  run.calls_at_first_done = first_counts_;
  return run;
}

double Team::clock_alone() {
  order({.task = Task::kClockAlone});
  return slots_[0].clock_hz;
}

void Team::clock_together() { order({.task = Task::kClockTogether}); }
