// The thread's conditions on Linux: the scheduler's statistics of the thread
// (/proc/thread-self/schedstat: ns on a CPU, ns waiting for one, slices; absent
// from a kernel built without CONFIG_SCHED_INFO), its involuntary context
// switches (getrusage(RUSAGE_THREAD), Linux's own) and its CPU.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "cpu.h"
#include "thread_conditions.h"

namespace {

// Reads the thread's schedstat line: its first two numbers.
bool read_schedstat(std::uint64_t& run_ns, std::uint64_t& delay_ns) {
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
  run_ns = run;
  delay_ns = delay;
  return true;
}

}  // namespace

ThreadConditions read_thread_conditions() {
  ThreadConditions now;
  now.times_known = read_schedstat(now.run_ns, now.delay_ns);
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
