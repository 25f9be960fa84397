// How much memory hashbench_cores may take for its blocks: the program's own
// platform seam for memory figures (memory_linux.cpp, memory_windows.cpp). The
// blocks' pages themselves, and the page size, are the platform's (pages.h).
#ifndef HASHBENCH_CORES_MEMORY_H_
#define HASHBENCH_CORES_MEMORY_H_

#include <cstddef>
#include <cstdint>

// Bytes of memory the program may still take without swapping or being
// stopped: on Linux the smaller of /proc/meminfo's MemAvailable and what the
// process's cgroups still allow (each limit less what the group already uses);
// on Windows the available physical memory. UINT64_MAX if the system
// cannot say.
std::uint64_t available_memory();

// What the memory check asks: available_memory, unless a test hands it a
// figure of its own.
extern std::uint64_t (*memory_figure)();

// What the process's own limits still allow it to take.
struct ProcessRoom {
  // Bytes: on Linux the smaller of RLIMIT_AS less the address space in use
  // and RLIMIT_DATA less the data in use (/proc/self/statm); on Windows the
  // job object's limit (ProcessMemoryLimit, JobMemoryLimit) less what the
  // process has committed. UINT64_MAX where there is no limit.
  std::uint64_t left = UINT64_MAX;
  // What each thread takes of it besides its block: its stack and, where the
  // C library gives each thread a malloc arena of its own, the arena's
  // reservation.
  std::uint64_t per_thread = 0;
};
ProcessRoom process_room();

// What the memory check asks: process_room, unless a test hands it a room of
// its own.
extern ProcessRoom (*room_figure)();

#endif  // HASHBENCH_CORES_MEMORY_H_
