// The memory seam on Windows: the available physical memory
// (GlobalMemoryStatusEx) and the limit of the job object the process runs in,
// if any.
#include <windows.h>
// GetProcessMemoryInfo as kernel32's K32GetProcessMemoryInfo, without psapi.
#define PSAPI_VERSION 2
#include <psapi.h>

#include <algorithm>

#include "memory.h"

std::uint64_t available_memory() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  return status.ullAvailPhys;
}

std::uint64_t (*memory_figure)() = available_memory;

ProcessRoom process_room() {
  ProcessRoom room;
  // A thread's stack as MinGW's threads reserve it by default; the job's
  // limit counts commit, which a stack takes only as it grows.
  room.per_thread = 1u << 20;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = {};
  // Null: the job the process belongs to; false if it belongs to none.
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                 &job, sizeof job, nullptr))
    return room;
  std::uint64_t limit = UINT64_MAX;
  if (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
    limit = std::min<std::uint64_t>(limit, job.ProcessMemoryLimit);
  if (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY)
    limit = std::min<std::uint64_t>(limit, job.JobMemoryLimit);
  if (limit == UINT64_MAX) return room;
  // What the process has committed; the job's other processes' commit cannot
  // be read from here, so a job limit shared with them may leave less.
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  std::uint64_t used = 0;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    used = counters.PagefileUsage;
  room.left = limit > used ? limit - used : 0;
  return room;
}

ProcessRoom (*room_figure)() = process_room;
