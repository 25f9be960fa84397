// Each CPU's times on Linux: /proc/stat, which every Linux kernel gives.
#include <fstream>
#include <sstream>

#include "cpu_load.h"

bool read_cpu_times(std::vector<CpuTimes>& times, std::string& why) {
  std::ifstream file("/proc/stat");
  std::ostringstream text;
  if (!file || !(text << file.rdbuf())) {
    why = "/proc/stat cannot be read";
    return false;
  }
  times = parse_proc_stat(text.str());
  if (times.empty()) {
    why = "/proc/stat gives no CPU's times";
    return false;
  }
  return true;
}
