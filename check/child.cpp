// hashbench_check's children over the platform's: the crash handler with the
// checker's own line.
#include "child.h"

void install_crash_handler() { handle_crashes(format_crash_line); }

ChildRun run_child(const std::vector<std::string>& child_args,
                   const std::function<int()>& body, double seconds) {
  // On Windows the child's main installs the handler itself (child_main).
  return run_child_process(
      child_args,
      [&] {
        install_crash_handler();
        return body();
      },
      seconds);
}
