// hashbench_check's command line: the options, their checks and messages, and
// the hidden ones (a check's child on Windows, the tests' short lengths and
// the list of the checks).
#ifndef HASHBENCH_CHECK_OPTIONS_H_
#define HASHBENCH_CHECK_OPTIONS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "checks.h"

struct CheckOptions {
  std::vector<std::string> plugins;
  bool builtin = false;
  double time_limit = 60;
  std::vector<std::string> only;
  Plan plan;
  bool list_checks = false;  // print the checks' names, one a line
  // --agree: the kernels the two plug-ins share compute the same function.
  bool agree = false;
  bool json = false;  // --format json: an object per kernel and check
  // The hidden child mode (Windows): CHECK:PROCESS:KERNEL.
  bool child = false;
  std::size_t child_check = 0, child_process = 0, child_kernel = 0;
  std::vector<std::string> args;  // as given, for a child
};

// Reads the arguments into `o`. Returns 0 to go on, -1 when the program is
// done (--help printed), else the exit code of a usage error, whose message it
// has printed.
int parse(int argc, char** argv, CheckOptions& o);

#endif  // HASHBENCH_CHECK_OPTIONS_H_
