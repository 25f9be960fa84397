// A team: hashbench_cores's threads for one core count, each pinned to its
// CPU, each with its slot and its block, waiting at a barrier to run a cell
// together.
#ifndef HASHBENCH_CORES_TEAM_H_
#define HASHBENCH_CORES_TEAM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "barrier.h"
#include "cells.h"
#include "slot.h"
#include "thread_conditions.h"
#include "topology.h"

// One timed run of a cell on every thread, by the slots' clock (ns).
struct CellRun {
  std::uint64_t release = 0;          // when the barrier let the threads go
  std::vector<std::uint64_t> starts;  // each thread's first reading ...
  std::vector<std::uint64_t> ends;    // ... and its last
  // Outside the timed loop, on each thread (a watched run's; empty
  // otherwise): its conditions just before it waits at the barrier and just
  // after its last call, the slots' clock at the latter, and the core clock
  // (Hz) by a short probe before the cell and after every thread's end.
  std::vector<ThreadConditions> before;
  std::vector<ThreadConditions> after;
  std::vector<std::uint64_t> after_stamps;
  std::vector<double> clock_before_hz;
  std::vector<double> clock_after_hz;
  // When the first thread finished its calls, and every thread's calls then:
  // what the threads did while all of them ran.
  std::uint64_t first_done = 0;
  std::vector<std::uint32_t> calls_at_first_done;

  // The cell's time: from the release until the last thread finished.
  double seconds() const;
  // Thread i's own time, from its first reading to its last.
  double thread_seconds(std::size_t i) const;
  // From the release to the last thread's first reading: what the barrier
  // costs the cell.
  double start_lag_seconds() const;
};

// What a team asks of the system, through pointers that a test may point
// elsewhere to refuse it: pinning the calling thread to `cpu` (false, with the
// reason in `why`, if refused; Topology::pin_this_thread), and `bytes` of
// fresh pages (null if refused; allocate_pages).
extern bool (*pin_thread)(const Topology& topology, int cpu, std::string& why);
extern void* (*take_pages)(std::size_t bytes);
// What each thread of a watched run reads of its conditions
// (read_thread_conditions) and of its core clock
// (measure_core_hz_quickly): tests hand the team readings of their own.
extern ThreadConditions (*read_conditions)();
extern double (*probe_clock_hz)();

class Team {
 public:
  // Starts one thread for each of `cpus`. Each pins itself to its CPU, then
  // takes `block_bytes` of fresh pages of its own and zeroes them, so that the
  // block lies on its NUMA node and is real memory, never the shared zero
  // page. With `shared` the team has one block, which the first thread zeroes
  // once pinned. Returns when every thread is ready (or has failed: error()).
  Team(const Topology& topology, std::vector<Pu> cpus, std::size_t block_bytes,
       bool shared);
  // Ends and joins the threads, and gives the blocks back.
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  // Empty once every thread is pinned and has its block; else the first
  // thread's reason for failing.
  const std::string& error() const { return error_; }
  std::size_t size() const { return cpus_.size(); }
  double setup_seconds() const { return setup_seconds_; }

  // Runs `cell` on every thread at once: each puts the cell's function in its
  // slot, makes one untimed call to warm up (its block in its caches, the
  // kernel's code in its core's), waits at the barrier, then makes `calls`
  // calls with `length`, timed into its slot. Returns when the last thread is
  // done. A watched run also takes each thread's conditions and clock
  // around the cell (CellRun), outside its timed loop.
  CellRun run(const BoundCell& cell, std::uint32_t length, std::uint32_t calls,
              bool watched = true);

  // The core clock (the limits library's add chain) measured by the first
  // thread alone, the others idle; then by every thread at once, as
  // slot(i).clock_hz.
  double clock_alone();
  void clock_together();

  const ThreadSlot& slot(std::size_t i) const { return slots_[i]; }
  const Pu& cpu(std::size_t i) const { return cpus_[i]; }

 private:
  enum class Task { kCell, kClockAlone, kClockTogether, kQuit };
  struct Command {
    Task task = Task::kQuit;
    BoundCell cell = {};
    std::uint32_t length = 0;
    std::uint32_t calls = 0;
    bool watched = false;
  };
  // What a thread of a watched run reads around its cell, on a line of its
  // own.
  struct alignas(64) Watch {
    ThreadConditions before;
    ThreadConditions after;
    std::uint64_t after_stamp = 0;
    double clock_before_hz = 0;
    double clock_after_hz = 0;
  };
  void work(std::size_t index);
  void prepare(std::size_t index);
  void order(const Command& command);
  void run_cell(std::size_t index, const Command& command);

  const Topology& topology_;
  std::vector<Pu> cpus_;
  std::size_t block_bytes_;
  bool shared_;
  std::unique_ptr<ThreadSlot[]> slots_;
  std::vector<char*> blocks_;        // each thread's pages (one, shared)
  std::vector<std::string> errors_;  // each thread's, written by it
  std::string error_;
  double setup_seconds_ = 0;
  std::uint64_t release_ = 0;
  std::vector<Watch> watches_;
  std::atomic<std::size_t> finished_{0};  // threads done with the cell's calls
  std::uint64_t first_done_ = 0;          // written by the first of them
  std::vector<std::uint32_t> first_counts_;
  Command command_;
  Barrier start_;  // the threads alone: the release
  Barrier sync_;   // the threads and the caller
  std::vector<std::thread> threads_;
};

#endif  // HASHBENCH_CORES_TEAM_H_
