// Pages on Windows: GetSystemInfo for the page size, VirtualAlloc and
// VirtualProtect. A guarded region is one no-access reservation with its
// inside committed read-write.
#include <windows.h>

#include <cstdlib>

#include "pages.h"

std::size_t page_size() {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

unsigned char* guarded_region(std::size_t bytes) {
  const std::size_t page = page_size();
  // This reserves address space alone. Only the inside is committed below, so the page at each end
  // stays without memory and any touch of it faults.
  void* const m =
      VirtualAlloc(nullptr, bytes + 2 * page, MEM_RESERVE, PAGE_NOACCESS);
  if (m == nullptr) std::abort();
  unsigned char* const inside = static_cast<unsigned char*>(m) + page;
  if (VirtualAlloc(inside, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr)
    std::abort();
  return inside;
}

void set_access(unsigned char* p, std::size_t bytes, Access access) {
  const DWORD protect = access == Access::kNone   ? PAGE_NOACCESS
                        : access == Access::kRead ? PAGE_READONLY
                                                  : PAGE_READWRITE;
  // VirtualProtect fails if given no place for the old protection, so the variable is needed
  // though its value is not used.
  DWORD old = 0;
  // The range must be committed pages: one that reached a guarded region's end pages, which are
  // only reserved, would fail and abort.
  if (!VirtualProtect(p, bytes, protect, &old)) std::abort();
}

void* allocate_pages(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_pages(void* pages, std::size_t bytes) {
  static_cast<void>(bytes);
  // MEM_RELEASE demands a size of 0 and the exact address VirtualAlloc returned, and frees the
  // whole reservation. So `bytes` goes unused, and a pointer into the middle of an allocation
  // cannot be freed.
  VirtualFree(pages, 0, MEM_RELEASE);
}
