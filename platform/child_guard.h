// Inside the platform library: a forked child that ends when its parent does,
// where the system offers it. child_guard_linux.cpp asks the kernel
// (PR_SET_PDEATHSIG); child_guard_posix.cpp, for the other POSIX systems, has
// nothing to ask, and a child there relies on its parent's signal handler.
#ifndef HASHBENCH_PLATFORM_CHILD_GUARD_H_
#define HASHBENCH_PLATFORM_CHILD_GUARD_H_

#include <sys/types.h>

// In a child just forked from `parent`: has it killed (SIGKILL) when its
// parent ends, and ends it at once if the parent has ended already.
// Async-signal-safe.
void end_with_parent(pid_t parent);

#endif  // HASHBENCH_PLATFORM_CHILD_GUARD_H_
