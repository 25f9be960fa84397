// hashbench_check's children: each check of each kernel runs in a child
// process (child_process.h), so that a crash or a hang is a finding and the
// checker goes on. On POSIX the child runs the check; on Windows it is the
// checker started again with the hidden argument --child, and the child's main
// runs the check.
//
// A child tells its parent what it found in lines of text (protocol.h). When
// the kernel crashes, the crash handler adds one line from the case state
// below, numbers only (format_crash_line), and the child ends.
#ifndef HASHBENCH_CHECK_CHILD_H_
#define HASHBENCH_CHECK_CHILD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"

// The case being run, for the crash handler.
struct CaseState {
  volatile std::uint64_t length;
  volatile std::uint64_t offset;
  volatile std::uint64_t extra;  // the check's own detail (a placement, a byte)
  volatile std::uintptr_t start;  // where the input starts
  // The memory the check watches: a fault in or next to it is a finding of the
  // check rather than a crash.
  volatile std::uintptr_t region_lo;
  volatile std::uintptr_t region_hi;
};
extern CaseState g_case;

// "crash CODE ADDRESS LENGTH OFFSET EXTRA START LO HI\n", hexadecimal, from
// g_case; async-signal-safe. Returns the line's length (buf holds 256).
std::size_t format_crash_line(char* buf, std::uint64_t code,
                              std::uintptr_t address);

// In the child: the crash handler, whose line is format_crash_line's.
void install_crash_handler();

// Runs one check in a child, its crash handler installed, and waits at most
// `seconds`. On POSIX the child runs `body`, whose value is its exit code; on
// Windows it is this program started with `child_args`.
ChildRun run_child(const std::vector<std::string>& child_args,
                   const std::function<int()>& body, double seconds);

#endif  // HASHBENCH_CHECK_CHILD_H_
