#include "guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Room for the largest block the driver passes, 64 MiB; pages are touched only
// when used.
constexpr std::size_t MAX_DATA = std::size_t{64} << 20;

// [guard][data pages][guard], mapped once.
char* mapping = nullptr;
std::size_t page = 0;

char* data_pages() {
  if (mapping == nullptr) {
    page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t total = MAX_DATA + 2 * page;
    void* m =
        mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    mapping = static_cast<char*>(m);
    if (mprotect(mapping + page, MAX_DATA, PROT_READ | PROT_WRITE) != 0)
      std::abort();
  }
  return mapping + page;
}

}  // namespace

const char* guarded_copy(const char* data, std::size_t length, Guard side) {
  if (length > MAX_DATA) std::abort();
  char* pages = data_pages();
  char* p = side == Guard::kAfter ? pages + MAX_DATA - length : pages;
  if (length != 0) std::memcpy(p, data, length);
  return p;
}
