// Windows guard pages: one reservation, inaccessible, with its inside
// committed.
#include <windows.h>

#include <cstdlib>

#include "guard_page.h"

char* guarded_pages() {
  // [guard][data pages][guard], reserved on the first call as inaccessible,
  // the inside committed.
  static char* const pages = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    const std::size_t total = GUARDED_BYTES + 2 * page;
    void* m = VirtualAlloc(nullptr, total, MEM_RESERVE, PAGE_NOACCESS);
    if (m == nullptr) std::abort();
    char* const inside = static_cast<char*>(m) + page;
    if (VirtualAlloc(inside, GUARDED_BYTES, MEM_COMMIT, PAGE_READWRITE) ==
        nullptr)
      std::abort();
    return inside;
  }();
  return pages;
}
