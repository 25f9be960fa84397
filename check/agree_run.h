// hashbench_check --agree PLUGIN_A PLUGIN_B: each kernel NAME the two
// plug-ins share (or those --kernels names) gives the same output at every
// length the checks run at (seed 0) and at every seed of the seed check at its
// lengths. Each pair runs in a child process, as a check does, so that a crash
// of either kernel is a finding. Prints a line per pair that agrees and stops
// at the first that does not, with its line.
#ifndef HASHBENCH_CHECK_AGREE_RUN_H_
#define HASHBENCH_CHECK_AGREE_RUN_H_

#include <ostream>

#include "options.h"

// The exit status: 0 when every pair agrees, 1 when one differs or crashes,
// 2 for a refused plug-in or names the two do not share (its line on `err`).
// In the child (o.child) runs its pair and returns the child's exit code.
int run_agree(const CheckOptions& o, std::ostream& out, std::ostream& err);

#endif  // HASHBENCH_CHECK_AGREE_RUN_H_
