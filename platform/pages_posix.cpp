// Pages on POSIX: sysconf for the page size, anonymous mappings, mprotect.
// A guarded region is one no-access mapping with its inside made read-write.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "pages.h"

std::size_t page_size() {
  const long bytes = sysconf(_SC_PAGESIZE);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 4096;
}

unsigned char* guarded_region(std::size_t bytes) {
  const std::size_t page = page_size();
  // With 4096-byte pages and 8192 bytes asked, 16384 are mapped; the caller gets the address 4096
  // in, and the last page, at 12288, stays no-access.
  void* const m = mmap(nullptr, bytes + 2 * page, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) std::abort();
  unsigned char* const inside = static_cast<unsigned char*>(m) + page;
  set_access(inside, bytes, Access::kReadWrite);
  return inside;
}

void set_access(unsigned char* p, std::size_t bytes, Access access) {
  const int prot = access == Access::kNone   ? PROT_NONE
                   : access == Access::kRead ? PROT_READ
                                             : PROT_READ | PROT_WRITE;
  // The protection applies to whole pages, so a range that ended inside a page would change the
  // rest of that page too.
  if (mprotect(p, bytes, prot) != 0) std::abort();
}

void* allocate_pages(std::size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // MAP_FAILED is not a null pointer, so it is turned into the null that callers test for.
  return pages == MAP_FAILED ? nullptr : pages;
}

// The length must be the one allocated: a smaller one would leave the remaining pages mapped.
void free_pages(void* pages, std::size_t bytes) { munmap(pages, bytes); }
