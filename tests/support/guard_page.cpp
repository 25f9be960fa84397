// The guarded block, the same on every platform, in the platform's guarded
// pages.
#include "guard_page.h"

#include <cstdlib>
#include <cstring>

#include "pages.h"

char* guarded_pages() {
  // [guard][data pages][guard], mapped on the first call.
  static char* const pages =
      reinterpret_cast<char*>(guarded_region(GUARDED_BYTES));
  return pages;
}

const char* guarded_copy(const char* data, std::size_t length, Guard side) {
  if (length > GUARDED_BYTES) std::abort();
  char* pages = guarded_pages();
  char* p = side == Guard::kAfter ? pages + GUARDED_BYTES - length : pages;
  if (length != 0) std::memcpy(p, data, length);
  return p;
}
