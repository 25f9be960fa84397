// The thread's CPU on Linux: sched_getcpu, which glibc (and musl) give over
// the getcpu system call; POSIX has no such call.
#include <sched.h>

#include "cpu.h"

int current_cpu() { return sched_getcpu(); }
