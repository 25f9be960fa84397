// What the system says of the machine's state, for hashbench_cores's machine
// check: each file's text as it is, or nothing where it cannot be read.
// machine_files_linux.cpp reads /proc and /sys; machine_files_windows.cpp
// reads nothing and says so in `unread`.
#ifndef HASHBENCH_PLATFORM_MACHINE_FILES_H_
#define HASHBENCH_PLATFORM_MACHINE_FILES_H_

#include <optional>
#include <string>
#include <vector>

struct MachineFiles {
  // Why a file missing here could not be read on this system at all (empty
  // where the system has such files and a missing one is simply absent).
  std::string unread;
  std::optional<std::string> load_average;  // /proc/loadavg
  int online_cpus = 0;                      // the machine's CPUs, 0: unknown
  // Each cpufreq policy's scaling_governor, in the policies' order; empty
  // without /sys/devices/system/cpu/cpufreq/policy*.
  std::vector<std::string> governors;
  std::optional<std::string> boost;     // cpufreq/boost: "1" or "0"
  std::optional<std::string> no_turbo;  // intel_pstate/no_turbo: "1" or "0"
  std::optional<std::string> isolated;  // /sys/devices/system/cpu/isolated
  std::optional<std::string> cpuinfo;   // /proc/cpuinfo
  std::optional<std::string> hypervisor_type;  // /sys/hypervisor/type
};

MachineFiles read_machine_files();

#endif  // HASHBENCH_PLATFORM_MACHINE_FILES_H_
