// POSIX guard pages: one inaccessible mapping with its inside made
// read-write.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "guard_page.h"

char* guarded_pages() {
  // [guard][data pages][guard], mapped on the first call.
  static char* const pages = [] {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t total = GUARDED_BYTES + 2 * page;
    void* m =
        mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    char* const inside = static_cast<char*>(m) + page;
    if (mprotect(inside, GUARDED_BYTES, PROT_READ | PROT_WRITE) != 0)
      std::abort();
    return inside;
  }();
  return pages;
}
