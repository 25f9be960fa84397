// The memory seam on Windows: the available physical memory
// (GlobalMemoryStatusEx), and committed pages straight from VirtualAlloc.
#include <windows.h>

#include "memory.h"

std::uint64_t available_memory() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  return status.ullAvailPhys;
}

std::uint64_t (*memory_figure)() = available_memory;

std::size_t page_bytes() {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void* allocate_pages(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_pages(void* pages, std::size_t bytes) {
  static_cast<void>(bytes);
  VirtualFree(pages, 0, MEM_RELEASE);
}
