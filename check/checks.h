// The checks hashbench_check runs on a kernel, each in a child process.
//
// A check's child writes lines to its parent:
//   at LENGTH            it starts on that length (the case of a time-out)
//   fp LENGTH HEX        a result's fingerprint (determinism, for the second
//   process) pass COUNT           the check passed, COUNT unchanged results
//   were chance fail TEXT            the check failed; TEXT is the smallest
//   case
// and, when the kernel crashes, the crash handler's line (child.h).
//
// Every input comes from a fixed seed, and the cases run in order: length, then
// offset, then byte, so the first failure found is the smallest case.
#ifndef HASHBENCH_CHECK_CHECKS_H_
#define HASHBENCH_CHECK_CHECKS_H_

#include <hashbench/plugin.h>

#include <cstddef>
#include <string>

enum class Check {
  kDeterminism,
  kReadBounds,
  kWriteBounds,
  kInputUntouched,
  kOutputUnread,
  kAlignment,
  kAfterEnd,
  kEveryBit,
  kZeroAppended,
  kSeed,
};
inline constexpr std::size_t kCheckCount = 10;

const char* check_name(Check check);
// Whether the check applies to the kernel: the content checks do not apply to
// a read loop, the seed check only to a seeded kernel.
bool applies(Check check, const hashbench_kernel& kernel);
// Whether a fault in or next to the watched region is the check's finding.
bool watches_memory(Check check);

// The lengths: the full set, or a small one for the tests' planted faults.
struct Plan {
  bool small = false;
};

// Runs the check in this (child) process; `variant` is the determinism
// check's second process. Returns the exit code.
int run_check(Check check, const hashbench_kernel& kernel, int variant,
              const Plan& plan);

#endif  // HASHBENCH_CHECK_CHECKS_H_
