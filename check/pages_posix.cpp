// POSIX pages: one no-access mapping with its inside made read-write.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "pages.h"

std::size_t page_size() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

unsigned char* guarded_region(std::size_t bytes) {
  const std::size_t page = page_size();
  // The two extra pages stay PROT_NONE as guards. With 4096-byte pages, 8192 bytes map 16384, and
  // the caller gets the address 4096 bytes in.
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
  // Callers get no result to test: the access has changed, or the process ends.
  if (mprotect(p, bytes, prot) != 0) std::abort();
}
