// The CPUs that other work keeps busy: a short sample of each CPU's time
// before the sweep, the threads' order with the idle cores first, and the
// preamble's lines on what was left out and what was used anyway.
#ifndef HASHBENCH_CORES_BUSY_CPUS_H_
#define HASHBENCH_CORES_BUSY_CPUS_H_

#include <string>
#include <vector>

#include "cpu_load.h"
#include "topology.h"

// A CPU is busy with other work when it was busy over this share of the
// sample (hashbench_cores itself waits while it is taken).
inline constexpr double kBusyShare = 0.10;
inline constexpr int kSampleMilliseconds = 200;

struct LoadSample {
  bool taken = false;
  std::string why_not;  // when not taken: why ("--cpus-as-given", ...)
  std::vector<CpuShare> shares;
};

// Reads each CPU's times, waits `milliseconds`, reads them again.
LoadSample sample_load(int milliseconds);

// The busy share `sample` gives `cpu`; 0 where it has none.
double busy_share(const LoadSample& sample, int cpu);

// The threads' order (placement.h's thread_order) with the idle cores
// first: the cores none of whose PUs was busy keep today's spread among
// themselves, and the busy cores follow, the idlest first (a core is as busy
// as its busiest PU). Without a sample, thread_order's own.
std::vector<Pu> idle_first_order(const std::vector<Pu>& pus, bool smt,
                                 const LoadSample& sample);

// The preamble's lines on the busy CPUs: which the placement left out and
// how busy they were, or that none was busy, or why no sample was taken;
// and, for the team sizes (`sizes`) that had to take busy CPUs of `order`,
// which ones.
std::vector<std::string> busy_lines(const LoadSample& sample,
                                    const std::vector<Pu>& pus,
                                    const std::vector<Pu>& order,
                                    const std::vector<int>& sizes);

// CPU numbers as ranges: "0-8,12".
std::string cpu_ranges(std::vector<int> cpus);

#endif  // HASHBENCH_CORES_BUSY_CPUS_H_
