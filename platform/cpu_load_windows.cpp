// Each CPU's times on Windows: not read. GetSystemTimes gives the machine's
// times alone, not each processor's.
#include "cpu_load.h"

bool read_cpu_times(std::vector<CpuTimes>& times, std::string& why) {
  times.clear();
  why = "each CPU's busy time is not read on Windows";
  return false;
}
