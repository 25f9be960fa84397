// The CPU the calling thread runs on. cpu_linux.cpp asks glibc's
// sched_getcpu, cpu_windows.cpp GetCurrentProcessorNumberEx.
#ifndef HASHBENCH_PLATFORM_CPU_H_
#define HASHBENCH_PLATFORM_CPU_H_

// The CPU the calling thread runs on now, as it sees itself, in the operating
// system's numbering (Windows: 64 x group + number in the group); -1 if the
// system cannot say.
int current_cpu();

#endif  // HASHBENCH_PLATFORM_CPU_H_
