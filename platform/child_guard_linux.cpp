// A forked child killed when its parent ends: Linux's PR_SET_PDEATHSIG.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "child_guard.h"

void end_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the call: the child then has another.
  if (getppid() != parent) _exit(1);
}
