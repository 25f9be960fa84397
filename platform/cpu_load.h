// How busy each CPU has been: the times the system counts for it, and the
// share of a span between two readings that work kept it busy.
// cpu_load_linux.cpp reads /proc/stat; cpu_load_windows.cpp says that
// Windows is not read. The file's text is parsed apart (cpu_load.cpp), so
// that a test can hand it any sample.
#ifndef HASHBENCH_PLATFORM_CPU_LOAD_H_
#define HASHBENCH_PLATFORM_CPU_LOAD_H_

#include <cstdint>
#include <string>
#include <vector>

// One CPU's counted time, in the system's ticks since it started.
struct CpuTimes {
  int cpu = -1;
  std::uint64_t busy = 0;   // user, nice, system, irq, softirq and steal
  std::uint64_t total = 0;  // busy, idle and iowait
};

// The per-CPU lines of /proc/stat ("cpuN user nice system idle iowait irq
// softirq steal guest guest_nice"), in the file's order; the all-CPU line
// "cpu" and every other line are skipped. Guest time is counted inside user
// and nice already, so it is not added again. A line cut short counts the
// fields it has.
std::vector<CpuTimes> parse_proc_stat(const std::string& text);

// The machine's steal ticks, from /proc/stat's all-CPU line; -1 without one.
std::int64_t parse_steal(const std::string& text);

// One CPU's busy share of a span: from 0 (idle throughout) to 1.
struct CpuShare {
  int cpu = -1;
  double busy = 0;
};

// The busy share of each CPU between two readings: the growth of its busy
// ticks over that of its total. CPUs missing from either reading, or whose
// total did not grow, are left out.
std::vector<CpuShare> busy_shares(const std::vector<CpuTimes>& before,
                                  const std::vector<CpuTimes>& after);

// Each CPU's times now. False, with the reason in `why`, where the system
// does not give them.
bool read_cpu_times(std::vector<CpuTimes>& times, std::string& why);

#endif  // HASHBENCH_PLATFORM_CPU_LOAD_H_
