// What the system says of the calling thread's hold on its CPU: how long it
// ran, how long it was runnable but waited for a CPU (its run delay), how often
// it was switched out against its will, and the CPU it is on.
// thread_conditions_linux.cpp reads /proc/thread-self/schedstat (the run
// delay), CLOCK_THREAD_CPUTIME_ID (the run time), getrusage(RUSAGE_THREAD) and
// sched_getcpu; thread_conditions_windows.cpp has the CPU alone (Windows keeps
// no thread's run delay).
#ifndef HASHBENCH_PLATFORM_THREAD_CONDITIONS_H_
#define HASHBENCH_PLATFORM_THREAD_CONDITIONS_H_

#include <cstdint>
#include <string>

// One reading, on the calling thread. A figure the system does not give is
// marked unknown, never read as 0.
struct ThreadConditions {
  bool times_known = false;    // run_ns and delay_ns were read
  std::uint64_t run_ns = 0;    // on a CPU, since the thread began
  std::uint64_t delay_ns = 0;  // runnable, waiting for a CPU
  bool switches_known = false;
  std::uint64_t involuntary_switches = 0;
  int cpu = -1;  // as current_cpu() numbers it; -1 if the system cannot say
};

ThreadConditions read_thread_conditions();

// One line that says which of the readings this system does not give (for
// the preamble); empty when it gives them all.
std::string thread_conditions_gaps();

#endif  // HASHBENCH_PLATFORM_THREAD_CONDITIONS_H_
