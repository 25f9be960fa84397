// hashbench_check's memory seam: read-write pages between no-access ones, and
// changing what a range of them allows. pages_posix.cpp uses mmap and
// mprotect, pages_windows.cpp VirtualAlloc and VirtualProtect. The page size is
// the running system's (aarch64 kernels may use 16 or 64 KB pages).
#ifndef HASHBENCH_CHECK_PAGES_H_
#define HASHBENCH_CHECK_PAGES_H_

#include <cstddef>

std::size_t page_size();

// `bytes` (a multiple of the page size) of read-write memory with a no-access
// page right before and right after it. Never freed; aborts if the system has
// no memory for it.
unsigned char* guarded_region(std::size_t bytes);

enum class Access { kNone, kRead, kReadWrite };
// Sets the access of the whole pages [p, p + bytes); p is page aligned.
void set_access(unsigned char* p, std::size_t bytes, Access access);

#endif  // HASHBENCH_CHECK_PAGES_H_
