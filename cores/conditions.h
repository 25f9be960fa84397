// Whether the machine was the cell's while it ran: each thread's run delay
// (runnable, waiting for a CPU), what the hypervisor took from it (steal: its
// time less its run time and run delay, since a spinning thread never
// sleeps), its involuntary switches, whether it changed CPU, and the core
// clock before and after the cell. Worked out from a run's readings
// (CellRun), apart from the threads, so that tests can hand it readings.
#ifndef HASHBENCH_CORES_CONDITIONS_H_
#define HASHBENCH_CORES_CONDITIONS_H_

#include <cstdint>
#include <optional>

#include "team.h"

// What disturbs a cell: a thread whose run delay and steal exceed
// `share` of its time (--disturbed, as a fraction), a thread that changed CPU,
// or a clock after the cell that differs from the clock before by more than
// `clock_change` of it.
struct DisturbedWhen {
  double share = 0.01;
  double clock_change = 0.05;
};

// One run's conditions. A figure no thread could read is empty, never 0.
struct CellConditions {
  // The largest thread's run delay, as a share of the cell's time, and the CPU
  // it ran on.
  std::optional<double> run_delay_share;
  int run_delay_cpu = -1;
  // The largest thread's steal, as a share of its own time.
  std::optional<double> steal_share;
  std::optional<std::uint64_t> involuntary_switches;  // all threads'
  int migrations = 0;  // threads on another CPU after the cell than before
  // The means over the threads of the short probe's clock, in GHz.
  double clock_ghz_before = 0;
  double clock_ghz_after = 0;
  bool disturbed = false;
};

// The conditions of `run`, a watched run (Team::run); an unwatched one has
// none and is never disturbed. A thread's time runs from the release to its
// reading after its last call; the wait at the barrier before the release,
// asleep, is neither run time nor run delay.
CellConditions conditions_of(const CellRun& run, const DisturbedWhen& when);

// The GB/s the threads made while every one of them ran: the calls they had
// made when the first finished, of `length` bytes each, over the time from
// the release to then; 0 for an unwatched run.
double concurrent_gb_per_s(const CellRun& run, double length);

#endif  // HASHBENCH_CORES_CONDITIONS_H_
