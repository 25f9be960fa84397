/*
 * Turns the texts of system files and a load sample into six lines of the preamble, one per fact.
 * Each function builds its line alone and shares no state with the others, so their order matters
 * only for the output. A fact that cannot be read still gives a line: "not known" and the reason,
 * which missing picks. File texts may end in a newline, so they go through trimmed before they are
 * compared.
 */
#include "machine_check.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>

namespace {

// "not read on Windows" where the system has none of the files, else
// `absent`.
std::string missing(const MachineFiles& files, const std::string& absent) {
  // files.unread, when set, replaces the reason that names a particular file.
  return files.unread.empty() ? absent : files.unread;
}

std::string trimmed(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  return text;
}

}  // namespace

// Reads "0-3,8" as 0, 1, 2, 3, 8, in the order written, with duplicates kept. An empty text gives
// an empty list, not nullopt: isolated_line reads the first as "none" and the second as an
// unreadable list.
std::optional<std::vector<int>> parse_cpu_list(const std::string& text) {
  std::vector<int> cpus;
  std::istringstream items(trimmed(text));
  std::string item;
  while (std::getline(items, item, ',')) {
    int first = 0, last = 0;
    char tail = 0;
    // The %c catches anything after the number, so a result of exactly 2 means the item ended
    // there. "0-3x" gives 3 here and 2 in the next test, and so is refused. The span limit keeps a
    // garbled range from filling memory; the sign and order tests come first, so the subtraction
    // cannot overflow.
    if (std::sscanf(item.c_str(), "%d-%d%c", &first, &last, &tail) == 2) {
      if (first < 0 || last < first || last - first > 1 << 16)
        return std::nullopt;
    } else if (std::sscanf(item.c_str(), "%d%c", &first, &tail) == 1 &&
               first >= 0) {
      last = first;
    } else {
      return std::nullopt;
    }
    for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

// Only the first figure of the text is read, the one-minute average. The hint starts at 1.00,
// whatever the CPU count.
std::string load_line(const MachineFiles& files) {
  const std::string head = "Machine: load average ";
  double minute = 0;
  if (!files.load_average ||
      std::sscanf(files.load_average->c_str(), "%lf", &minute) != 1)
    return head + "not known (" + missing(files, "/proc/loadavg unreadable") +
           ")";
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.2f", minute);
  const std::string cpus =
      files.online_cpus > 0
          ? " against " + std::to_string(files.online_cpus) + " CPUs"
          : std::string(" (the CPU count not known)");
  const std::string hint =
      minute >= 1 ? ": other work is running, and the threads share the "
                    "machine with it"
                  : std::string();
  return head + figure + " over the last minute" + cpus + hint;
}

std::string governor_line(const MachineFiles& files) {
  const std::string head = "Machine: frequency governor ";
  if (files.governors.empty())
    return head + "not known (" +
           missing(files,
                   "no cpufreq policy in /sys/devices/system/cpu/cpufreq; "
                   "a virtual machine's host sets the clock") +
           ")";
  // The distinct governors, in the order first seen. Two policies on performance and one on
  // powersave give "performance, powersave (policies differ)".
  std::vector<std::string> kinds;
  for (const std::string& governor : files.governors)
    if (std::find(kinds.begin(), kinds.end(), trimmed(governor)) == kinds.end())
      kinds.push_back(trimmed(governor));
  std::string names;
  for (const std::string& kind : kinds)
    names += (names.empty() ? "" : ", ") + kind;
  std::string line =
      head + names +
      (kinds.size() == 1 ? " (every policy)" : " (policies differ)");
  const auto has = [&](const char* kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  // powersave is tested first, so it decides the hint when policies differ.
  if (has("powersave"))
    line += ": figures vary with load";
  else if (has("ondemand") || has("conservative") || has("schedutil"))
    line += ": the clock follows the load, so the first cells may run slower";
  return line;
}

// cpufreq/boost is asked first; no_turbo counts only when boost is absent or holds neither 0 nor
// 1. The two files have opposite senses: a 1 in boost means on, a 1 in no_turbo means off.
std::string boost_line(const MachineFiles& files) {
  const std::string head = "Machine: boost ";
  const std::string on =
      "on: the clock rises above the nominal one while the package's heat and "
      "power allow, so figures on many cores fall below many times one core's";
  if (files.boost && trimmed(*files.boost) == "1")
    return head + on + " (cpufreq/boost)";
  if (files.boost && trimmed(*files.boost) == "0")
    return head + "off (cpufreq/boost)";
  if (files.no_turbo && trimmed(*files.no_turbo) == "0")
    return head + on + " (intel_pstate/no_turbo)";
  if (files.no_turbo && trimmed(*files.no_turbo) == "1")
    return head + "off (intel_pstate/no_turbo)";
  return head + "not known (" +
         missing(files,
                 "neither /sys/devices/system/cpu/cpufreq/boost nor "
                 "intel_pstate/no_turbo") +
         ")";
}

std::string isolated_line(const MachineFiles& files,
                          const std::vector<Pu>& used) {
  const std::string head = "Machine: isolated CPUs ";
  if (!files.isolated)
    return head + "not known (" +
           missing(files, "/sys/devices/system/cpu/isolated unreadable") + ")";
  const auto cpus = parse_cpu_list(*files.isolated);
  if (!cpus) return head + "not known (the list '" + *files.isolated + "')";
  if (cpus->empty()) return head + "none";
  // The isolated CPUs that the threads take. With 2-3 isolated and threads on 0 and 2, the line
  // lists 2-3 and says that the threads take 2.
  std::vector<int> taken;
  for (const Pu& pu : used)
    if (std::find(cpus->begin(), cpus->end(), pu.cpu) != cpus->end())
      taken.push_back(pu.cpu);
  return head + cpu_ranges(*cpus) +
         (taken.empty()
              ? ", none of them taken: the threads run where the scheduler "
                "puts other work too"
              : "; the threads take " + cpu_ranges(taken) +
                    " of them, where the scheduler puts no other work");
}

std::string siblings_line(const LoadSample& sample, const std::vector<Pu>& pus,
                          const std::vector<Pu>& used) {
  const std::string head = "Machine: SMT siblings of the chosen CPUs ";
  // A sibling is a CPU on a chosen core that the threads leave free. If CPUs 0 and 1 share a core
  // and only 0 is used, 1 is listed; if both are used, neither is.
  std::set<int> cores, taken;
  for (const Pu& pu : used) {
    cores.insert(pu.core);
    taken.insert(pu.cpu);
  }
  std::vector<int> siblings;
  for (const Pu& pu : pus)
    if (cores.count(pu.core) != 0 && taken.count(pu.cpu) == 0)
      siblings.push_back(pu.cpu);
  if (siblings.empty())
    return head + "none: no chosen core has a CPU the threads leave free";
  // Without a sample the siblings can still be named, but busy_share has nothing to work from.
  if (!sample.taken)
    return head + cpu_ranges(siblings) + ", how busy not known (" +
           sample.why_not + ")";
  std::vector<int> busy;
  std::copy_if(siblings.begin(), siblings.end(), std::back_inserter(busy),
               [&](int cpu) { return busy_share(sample, cpu) > kBusyShare; });
  if (busy.empty()) return head + cpu_ranges(siblings) + ", all idle";
  return head + cpu_ranges(siblings) +
         "; busy with other work: " + cpu_ranges(busy) +
         ", so the threads on those cores share them and run slower";
}

// The CPU flag decides first, then the /sys/hypervisor type. "None reported" needs a flags line
// that was read; without one the answer is "not known", as a missing line proves nothing.
std::string hypervisor_line(const MachineFiles& files) {
  const std::string head = "Machine: hypervisor ";
  std::string type;
  if (files.hypervisor_type) type = trimmed(*files.hypervisor_type);
  bool flag = false;
  bool flags_read = false;
  if (files.cpuinfo) {
    std::istringstream lines(*files.cpuinfo);
    std::string line;
    while (std::getline(lines, line)) {
      // Keeps only lines that start with either word: rfind with position 0 can match nowhere
      // else.
      if (line.rfind("flags", 0) != 0 && line.rfind("Features", 0) != 0)
        continue;
      flags_read = true;
      // Splitting into words makes the match exact, so a longer flag that contains the word does
      // not count.
      std::istringstream words(line.substr(line.find(':') + 1));
      std::string word;
      while (words >> word) flag = flag || word == "hypervisor";
      // The first flags line is enough, as /proc/cpuinfo repeats it for each processor.
      break;
    }
  }
  const std::string guest =
      ": a guest, whose vCPUs the host may share with other guests (their "
      "steal time takes from the figures)";
  if (flag)
    return head + "present (the CPU's hypervisor flag" +
           (type.empty() ? std::string() : "; /sys/hypervisor says " + type) +
           ")" + guest;
  if (!type.empty()) return head + type + " (/sys/hypervisor)" + guest;
  if (flags_read) return head + "none reported (no hypervisor flag)";
  return head + "not known (" +
         missing(files, "/proc/cpuinfo gives no flags line") + ")";
}

std::vector<std::string> machine_check_lines(const MachineFiles& files,
                                             const LoadSample& sample,
                                             const std::vector<Pu>& pus,
                                             const std::vector<Pu>& used) {
  return {load_line(files),
          governor_line(files),
          boost_line(files),
          isolated_line(files, used),
          siblings_line(sample, pus, used),
          hypervisor_line(files)};
}
