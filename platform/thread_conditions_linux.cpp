// The thread's conditions on Linux: its run delay from the scheduler's
// statistics of the thread (/proc/thread-self/schedstat: ns on a CPU, ns
// waiting for one, slices; absent from a kernel built without
// CONFIG_SCHED_INFO), its run time from CLOCK_THREAD_CPUTIME_ID, its
// involuntary context switches (getrusage(RUSAGE_THREAD), Linux's own) and its
// CPU. The run time is not schedstat's: that one lags the running thread by up
// to a scheduler tick (it is brought up to date at ticks and switches), where
// the thread's CPU-time clock adds the slice in progress. Both count the time
// the scheduler gave the thread, without what the hypervisor took.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "cpu.h"
#include "thread_conditions.h"

namespace {

// The thread's run delay: the second number of its schedstat line.
bool read_run_delay(std::uint64_t& delay_ns) {
  const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  unsigned long long run = 0;
  unsigned long long delay = 0;
  if (std::sscanf(text, "%llu %llu", &run, &delay) != 2) return false;
  delay_ns = delay;
  return true;
}

bool read_run_time(std::uint64_t& run_ns) {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return false;
  run_ns = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
  return true;
}

}  // namespace

ThreadConditions read_thread_conditions() {
  ThreadConditions now;
  now.times_known = read_run_delay(now.delay_ns) && read_run_time(now.run_ns);
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) == 0) {
    now.switches_known = true;
    now.involuntary_switches = static_cast<std::uint64_t>(usage.ru_nivcsw);
  }
  now.cpu = current_cpu();
  return now;
}

std::string thread_conditions_gaps() {
  const ThreadConditions now = read_thread_conditions();
  if (now.times_known) return "";
  return "Conditions: this kernel keeps no schedstat of a thread (no "
         "CONFIG_SCHED_INFO): run_delay_pct and steal_pct are left empty";
}
