// The machine's state on Windows: none of Linux's files exist, and nothing
// stands in for them here but the count of CPUs.
#include <thread>

#include "machine_files.h"

MachineFiles read_machine_files() {
  MachineFiles files;
  files.unread = "not read on Windows";
  files.online_cpus = static_cast<int>(std::thread::hardware_concurrency());
  return files;
}
