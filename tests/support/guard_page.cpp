// The guarded block, the same on every platform; the pages around it come from
// guard_page_posix.cpp or guard_page_windows.cpp.
#include "guard_page.h"

#include <cstdlib>
#include <cstring>

const char* guarded_copy(const char* data, std::size_t length, Guard side) {
  if (length > GUARDED_BYTES) std::abort();
  char* pages = guarded_pages();
  char* p = side == Guard::kAfter ? pages + GUARDED_BYTES - length : pages;
  if (length != 0) std::memcpy(p, data, length);
  return p;
}
