// The machine's state on Linux: /proc and /sys, each file read whole.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "machine_files.h"

namespace {

std::optional<std::string> file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  // Streaming a buffer that yields no characters sets the fail bit, so a file of zero length
  // counts as absent. One that holds only a newline gives an empty string instead.
  if (!file || !(text << file.rdbuf())) return std::nullopt;
  std::string read = text.str();
  while (!read.empty() && (read.back() == '\n' || read.back() == ' '))
    read.pop_back();
  return read;
}

}  // namespace

MachineFiles read_machine_files() {
  const std::filesystem::path cpu = "/sys/devices/system/cpu";
  MachineFiles files;
  files.load_average = file_text("/proc/loadavg");
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which becomes 0, the value for unknown.
  files.online_cpus = online > 0 ? static_cast<int>(online) : 0;
  std::vector<std::filesystem::path> policies;
  std::error_code failed;
  // Both the opening and each step report through `failed` instead of throwing: without a cpufreq
  // directory the loop never runs and `governors` stays empty.
  for (std::filesystem::directory_iterator entry(cpu / "cpufreq", failed), end;
       !failed && entry != end; entry.increment(failed))
    if (entry->path().filename().string().starts_with("policy"))
      policies.push_back(entry->path());
  // Directory order is unspecified, so the paths are sorted, as text: policy10 comes before
  // policy2.
  std::sort(policies.begin(), policies.end());
  for (const auto& policy : policies)
    if (auto governor = file_text(policy / "scaling_governor"))
      files.governors.push_back(*governor);
  files.boost = file_text(cpu / "cpufreq/boost");
  files.no_turbo = file_text(cpu / "intel_pstate/no_turbo");
  files.isolated = file_text(cpu / "isolated");
  files.cpuinfo = file_text("/proc/cpuinfo");
  files.hypervisor_type = file_text("/sys/hypervisor/type");
  return files;
}
