// Guard pages: blocks placed flush against an inaccessible page, so that a
// kernel that reads one byte outside [p, p + length) dies with SIGSEGV instead
// of passing quietly.
#ifndef HASHBENCH_TESTS_GUARD_PAGE_H_
#define HASHBENCH_TESTS_GUARD_PAGE_H_

#include <cstddef>

// Which side of the block the inaccessible page touches.
enum class Guard {
  kAfter,   // p + length is the first inaccessible byte
  kBefore,  // p - 1 is the last inaccessible byte
};

// Copies `length` bytes of `data` next to an inaccessible page and returns
// where they start. With Guard::kAfter the start takes the alignment (-length)
// mod 4096, so a loop over lengths meets every alignment; with Guard::kBefore
// it is page aligned. The block stays valid until the next call (one mapping is
// reused, up to 64 MiB of data).
const char* guarded_copy(const char* data, std::size_t length, Guard side);

#endif  // HASHBENCH_TESTS_GUARD_PAGE_H_
