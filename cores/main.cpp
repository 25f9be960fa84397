// hashbench_cores: the ten kernels of hashbench on every core at once, at each
// block size and core count. See docs/cores.md.
#include <iostream>
#include <string>
#include <vector>

#include "guard.h"
#include "library.h"
#include "run_cores.h"
#include "watchdog.h"

int main(int argc, char** argv) {
  // On Windows, this program started again to open a plug-in on trial.
  if (const int status = plugin_os::answer_trial_open(); status >= 0)
    return status;
  // Before any plug-in is loaded: a crash in its init is named too.
  guard_foreign_code("hashbench_cores", cores_stop_asked);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return run_cores(args, std::cout, std::cerr);
}
