// Pages straight from the system: the page size, read-write pages between
// no-access ones, changing what a range of pages allows, and fresh pages that
// no one has touched. pages_posix.cpp uses sysconf, mmap and mprotect;
// pages_windows.cpp GetSystemInfo, VirtualAlloc and VirtualProtect.
#ifndef HASHBENCH_PLATFORM_PAGES_H_
#define HASHBENCH_PLATFORM_PAGES_H_

#include <cstddef>

// The running system's page size (aarch64 kernels may use 16 or 64 KB pages);
// 4096 if the system cannot say.
std::size_t page_size();

// `bytes` (a multiple of the page size) of read-write memory with a no-access
// page right before and right after it; its pages are touched only when used.
// Never freed; aborts if the system has no memory for it.
unsigned char* guarded_region(std::size_t bytes);

enum class Access { kNone, kRead, kReadWrite };
// Sets the access of the whole pages [p, p + bytes); p is page aligned. Aborts
// if the system refuses.
void set_access(unsigned char* p, std::size_t bytes, Access access);

// `bytes` (a multiple of page_size()) of fresh read-write pages, never
// touched: the first thread to write a page places it, on the NUMA node of its
// CPU. Null if the system refuses. free_pages takes them back whole.
void* allocate_pages(std::size_t bytes);
void free_pages(void* pages, std::size_t bytes);

#endif  // HASHBENCH_PLATFORM_PAGES_H_
