/*
 * Turns the text of /proc/stat into tick counts, and two sets of counts into busy shares, without
 * opening the file itself. parse_proc_stat gives the per-CPU counts; busy_shares takes two such
 * lists, the older first, and pairs them by CPU number. parse_steal stands apart, reading one
 * column of the all-CPU line.
 */
#include "cpu_load.h"

#include <map>
#include <sstream>

namespace {

// /proc/stat's columns after the name, in order.
enum Column {
  kUser,
  kNice,
  kSystem,
  kIdle,
  kIowait,
  kIrq,
  kSoftirq,
  kSteal,
  kColumns
};

}  // namespace

std::vector<CpuTimes> parse_proc_stat(const std::string& text) {
  std::vector<CpuTimes> times;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The digit after "cpu" is what tells "cpu0" from the all-CPU line "cpu ".
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' ||
        line[3] > '9')
      continue;
    std::istringstream fields(line.substr(3));
    CpuTimes cpu;
    if (!(fields >> cpu.cpu)) continue;
    std::uint64_t value = 0;
    for (int column = 0; column < kColumns && fields >> value; ++column) {
      cpu.total += value;
      if (column != kIdle && column != kIowait) cpu.busy += value;
    }
    times.push_back(cpu);
  }
  return times;
}

std::int64_t parse_steal(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, "cpu ") != 0) continue;
    std::istringstream fields(line.substr(4));
    std::int64_t value = -1;
    for (int column = 0; column <= kSteal; ++column)
      if (!(fields >> value)) return -1;
    return value;
  }
  return -1;
}

std::vector<CpuShare> busy_shares(const std::vector<CpuTimes>& before,
                                  const std::vector<CpuTimes>& after) {
  std::map<int, CpuTimes> first;
  for (const CpuTimes& cpu : before) first[cpu.cpu] = cpu;
  std::vector<CpuShare> shares;
  for (const CpuTimes& cpu : after) {
    const auto found = first.find(cpu.cpu);
    // The ticks are unsigned: a count that went backwards would wrap to a huge value in the
    // subtractions below.
    if (found == first.end() || cpu.total <= found->second.total ||
        cpu.busy < found->second.busy)
      continue;
    const double busy = static_cast<double>(cpu.busy - found->second.busy);
    const double total = static_cast<double>(cpu.total - found->second.total);
    // If idle or iowait falls between readings, busy outgrows total: 50 ticks over 40 gives 1.0,
    // not 1.25.
    shares.push_back({cpu.cpu, busy > total ? 1.0 : busy / total});
  }
  return shares;
}
