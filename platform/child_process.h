// Child processes with a time limit, and what a child tells its parent.
// child_process_posix.cpp forks: the child runs a function of the parent's,
// writes to a pipe the parent polls until a deadline, and is killed with
// SIGKILL on a time-out. child_process_windows.cpp starts this program again
// (CreateProcessW) with the arguments it is given, reads its standard output
// (a pipe) on a thread, and ends it with TerminateProcess on a time-out.
//
// In a child, the crash handler turns a fault that ends a process (a signal,
// a Windows exception, an abort) into one line for the parent, made by the
// program, and ends the child.
//
// A child does not outlive its parent. On POSIX it runs in a process group of
// its own (so a terminal's Ctrl-C reaches only the parent), and the parent's
// handler of SIGTERM, SIGINT and SIGHUP kills that group before the parent
// ends of the signal; on Linux the child is also killed when its parent dies
// (PR_SET_PDEATHSIG). On Windows every child is in a job object that ends its
// processes when the parent ends, however it ends, and a console control
// handler (Ctrl-C, Ctrl-Break, a closed console) ends the job first.
#ifndef HASHBENCH_PLATFORM_CHILD_PROCESS_H_
#define HASHBENCH_PLATFORM_CHILD_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ChildRun {
  bool timed_out = false;
  bool exited = false;  // exited normally (else killed or died)
  int status = 0;       // the exit code, or the signal
  std::string output;   // what the child wrote, up to its end or its time-out
};

// Runs a child and waits at most `seconds`. On POSIX the child runs `body`,
// whose value is its exit code; on Windows it is this program started with
// `child_args`. Aborts if the system cannot start a child.
ChildRun run_child_process(const std::vector<std::string>& child_args,
                           const std::function<int()>& body, double seconds);

// In the child: writes to the parent (on Windows, to standard output). Ends
// the child with status 4 if it cannot.
void child_write(const char* text, std::size_t length);

// Makes the crash handler's line from the crash's code (a signal, or a Windows
// exception's code) and the faulting address (0 if none) in `buf`, which
// holds 256 bytes, and returns its length. Called in the handler: it must be
// async-signal-safe.
using CrashLine = std::size_t (*)(char* buf, std::uint64_t code,
                                  std::uintptr_t address);

// In the child: on SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP or SIGABRT (run on
// a stack of its own, so that a stack overflow is caught too), or on Windows
// on an access violation, an in-page error, an illegal or privileged
// instruction, an integer division by zero, a stack overflow, an array bound
// exceeded or the C runtime's SIGABRT (abort()), writes `line`'s line to the
// parent and ends the child with status 3.
void handle_crashes(CrashLine line);

// An abort's code in the crash line, on every system: POSIX's SIGABRT. It
// carries no address.
inline constexpr std::uint64_t kAbortCode = 6;

// The name of a crash's code: a signal, or a Windows exception.
std::string crash_name(std::uint64_t code);

// Whether a crash's address is that of the faulting instruction rather than of
// the memory it touched: an illegal or privileged instruction, an arithmetic
// fault, a trap (SIGILL, SIGFPE, SIGTRAP). Such an address says nothing of the
// input.
bool crash_at_instruction(std::uint64_t code);

#endif  // HASHBENCH_PLATFORM_CHILD_PROCESS_H_
