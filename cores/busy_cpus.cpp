/*
 * Turns two readings of the CPUs' times into busy shares, then uses them to place threads on idle
 * cores first and to word the preamble's lines. A sample that could not be taken carries its
 * reason along: the order falls back to thread_order and the lines say why. Placement judges whole
 * cores by their busiest PU, while the list of busy CPUs judges each CPU by itself. Both use the
 * same threshold, kBusyShare, so the sample given to busy_lines should be the one that made the
 * order.
 */
#include "busy_cpus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <thread>

#include "placement.h"

// Blocks the caller for the whole interval. If either reading fails, `taken` stays false and
// why_not is left as read_cpu_times set it; `taken` turns true last, once the shares are in place.
LoadSample sample_load(int milliseconds) {
  LoadSample sample;
  std::vector<CpuTimes> before, after;
  if (!read_cpu_times(before, sample.why_not)) return sample;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  if (!read_cpu_times(after, sample.why_not)) return sample;
  sample.shares = busy_shares(before, after);
  sample.taken = true;
  return sample;
}

// A CPU missing from the sample counts as idle, so it can be placed among the first.
double busy_share(const LoadSample& sample, int cpu) {
  const auto found =
      std::find_if(sample.shares.begin(), sample.shares.end(),
                   [cpu](const CpuShare& share) { return share.cpu == cpu; });
  return found != sample.shares.end() ? found->busy : 0;
}

std::vector<Pu> idle_first_order(const std::vector<Pu>& pus, bool smt,
                                 const LoadSample& sample) {
  if (!sample.taken) return thread_order(pus, smt);
  std::map<int, double> core_share;
  for (const Pu& pu : pus) {
    // A core seen for the first time starts at 0 in the map, and the maximum then keeps its
    // busiest PU. PUs at 0.02 and 0.40 make a core of 0.40.
    double& share = core_share[pu.core];
    share = std::max(share, busy_share(sample, pu.cpu));
  }
  std::vector<Pu> idle, busy;
  // The core's share decides, so siblings go to the same list together. The comparison is strict:
  // a share of exactly kBusyShare is still idle.
  for (const Pu& pu : pus)
    (core_share[pu.core] > kBusyShare ? busy : idle).push_back(pu);
  std::vector<Pu> order = thread_order(idle, smt);
  std::vector<Pu> rest = thread_order(busy, smt);
  // The busy cores' PUs, the idlest core first; SMT siblings still after
  // every first PU of the busy ones.
  std::map<int, int> rank;  // core -> its place among the busy first PUs
  std::vector<Pu> firsts;
  // emplace succeeds once per core, so `firsts` gets the PU of each busy core that thread_order
  // put earliest. The 0 is a placeholder until the ranks are known.
  for (const Pu& pu : rest)
    if (rank.emplace(pu.core, 0).second) firsts.push_back(pu);
  // The stable sort leaves equally busy cores in the order thread_order gave them.
  std::stable_sort(firsts.begin(), firsts.end(), [&](const Pu& a, const Pu& b) {
    return core_share[a.core] < core_share[b.core];
  });
  for (std::size_t i = 0; i < firsts.size(); ++i)
    rank[firsts[i].core] = static_cast<int>(i);
  // Counts the PUs already keyed on each core. The key is that count, then the core's rank, so a
  // core's second PU sorts after the first PUs of all busy cores. With two PUs each on core 3
  // (share 0.6) and core 5 (share 0.3), core 5 has rank 0 and the cores come out as 5, 3, 5, 3.
  std::map<int, int> seen;
  std::vector<std::pair<std::pair<int, int>, Pu>> keyed;
  keyed.reserve(rest.size());
  std::transform(
      rest.begin(), rest.end(), std::back_inserter(keyed), [&](const Pu& pu) {
        return std::pair{std::pair{seen[pu.core]++, rank[pu.core]}, pu};
      });
  std::stable_sort(
      keyed.begin(), keyed.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, pu] : keyed) order.push_back(pu);
  return order;
}

// Works on its own copy, since it sorts. Duplicates must go first: a repeated number would break a
// run, as the next one has to be exactly one higher. {12, 3, 1, 2, 2} gives "1-3,12", and an empty
// list gives an empty string.
std::string cpu_ranges(std::vector<int> cpus) {
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  std::string text;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    text += (text.empty() ? "" : ",") + std::to_string(cpus[i]);
    if (j > i) text += "-" + std::to_string(cpus[j]);
    // `j` is the last CPU of the run just written, so the next run starts after it.
    i = j + 1;
  }
  return text;
}

namespace {

std::string percent(double share) {
  return std::to_string(static_cast<int>(std::lround(share * 100)));
}

// "97" or, for CPUs of different shares, the idlest's and the busiest's:
// "40-97".
std::string shares_text(const LoadSample& sample,
                        const std::vector<int>& cpus) {
  // The starting values are the wrong way round on purpose, so that the first share replaces them.
  // An empty list would leave them and print "100-0"; busy_lines calls this with at least one CPU.
  double least = 1, most = 0;
  for (const int cpu : cpus) {
    least = std::min(least, busy_share(sample, cpu));
    most = std::max(most, busy_share(sample, cpu));
  }
  // Compares the rounded texts, not the shares: 0.401 and 0.404 print "40" rather than "40-40".
  return percent(least) == percent(most) ? percent(most)
                                         : percent(least) + "-" + percent(most);
}

std::string cpus_text(const std::vector<int>& cpus) {
  return (cpus.size() == 1 ? "CPU " : "CPUs ") + cpu_ranges(cpus);
}

}  // namespace

std::vector<std::string> busy_lines(const LoadSample& sample,
                                    const std::vector<Pu>& pus,
                                    const std::vector<Pu>& order,
                                    const std::vector<int>& sizes) {
  if (!sample.taken)
    return {"Busy CPUs: not sampled (" + sample.why_not +
            "); threads take the CPUs in the order of their cores"};
  // Judged by each CPU's own share, so the idle sibling of a busy CPU is not listed here, though
  // its core is placed last.
  std::vector<int> busy;
  for (const Pu& pu : pus)
    if (busy_share(sample, pu.cpu) > kBusyShare) busy.push_back(pu.cpu);
  const std::string sampled = " (a " + std::to_string(kSampleMilliseconds) +
                              " ms sample of /proc/stat)";
  if (busy.empty())
    return {"Busy CPUs: none; no CPU this process may use was over " +
            percent(kBusyShare) + " % busy with other work" + sampled};
  std::vector<std::string> lines{"Busy CPUs: " + cpus_text(busy) +
                                 (busy.size() == 1 ? " was " : " were ") +
                                 shares_text(sample, busy) +
                                 " % busy with other work" + sampled +
                                 "; threads take the idle cores first"};
  // A thread on a busy core shares it, whichever of the core's PUs is busy.
  LoadSample by_core = sample;
  // Refilled with the share of each PU's core, so that busy_share and shares_text can be reused
  // for cores. Siblings are looked up in `pus`, so a busy one counts even where `order` leaves it
  // out.
  by_core.shares.clear();
  for (const Pu& pu : order) {
    double core = 0;
    for (const Pu& sibling : pus)
      if (sibling.core == pu.core)
        core = std::max(core, busy_share(sample, sibling.cpu));
    by_core.shares.push_back({pu.cpu, core});
  }
  for (const int size : sizes) {
    std::vector<int> taken;
    // A team of `size` takes the front of `order`, and the first test stops at its end for a
    // larger team. With six idle entries followed by two busy ones, a team of seven reports one
    // CPU and a team of six adds no line.
    for (std::size_t t = 0; t < order.size() && t < std::size_t(size); ++t)
      if (busy_share(by_core, order[t].cpu) > kBusyShare)
        taken.push_back(order[t].cpu);
    if (taken.empty()) continue;
    lines.push_back("Busy CPUs used: " + std::to_string(size) +
                    (size == 1 ? " thread takes " : " threads take ") +
                    cpus_text(taken) + " too, on cores " +
                    shares_text(by_core, taken) +
                    " % busy with other work: fewer idle cores remain than "
                    "threads, and these figures share those cores");
  }
  return lines;
}
