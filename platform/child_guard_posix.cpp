// A forked child on a POSIX system without a parent-death signal: nothing to
// ask of the system; the parent's signal handler kills the child's group.
#include <unistd.h>

#include "child_guard.h"

void end_with_parent(pid_t parent) {
  if (getppid() != parent) _exit(1);
}
