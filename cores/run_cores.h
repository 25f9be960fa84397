// hashbench_cores's whole run, wired together: the arguments, the topology,
// the memory check, the first pass and the sweep into the writer, and the
// one-line error texts with the exit status of each way it can fail.
#ifndef HASHBENCH_CORES_RUN_CORES_H_
#define HASHBENCH_CORES_RUN_CORES_H_

#include <ostream>
#include <string>
#include <vector>

// Runs hashbench_cores with `args` (without the program's name), writing the
// table, CSV or JSON to `out` (or the -o file) and the estimate, the progress
// and any error to `err`. Returns the exit status: 0 done; 2 a bad argument
// or an -o that cannot be written (before the first cell); 1 no memory or no
// threads, or a write that failed; 130 Ctrl-C. A sweep that stops part-way
// leaves the -o file as it was and keeps its complete rows in FILE.partial.
int run_cores(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err);

#endif  // HASHBENCH_CORES_RUN_CORES_H_
