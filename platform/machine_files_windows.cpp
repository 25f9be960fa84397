// The machine's state on Windows: none of Linux's files exist, and nothing
// stands in for them here.
#include <windows.h>

#include "machine_files.h"

MachineFiles read_machine_files() {
  MachineFiles files;
  files.unread = "not read on Windows";
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  files.online_cpus = static_cast<int>(info.dwNumberOfProcessors);
  return files;
}
