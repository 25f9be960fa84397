// Guard pages: blocks placed flush against an inaccessible page, so that a
// kernel that reads one byte outside [p, p + length) dies (SIGSEGV, or an
// access violation on Windows) instead of passing quietly. guard_page.cpp
// places the blocks in the platform's guarded pages (pages.h).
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

// The most a guarded block holds: the largest block the driver passes, 64 MiB.
inline constexpr std::size_t GUARDED_BYTES = std::size_t{64} << 20;

// GUARDED_BYTES of read-write pages between two inaccessible ones, mapped once
// (pages are touched only when used); returns the first of them.
char* guarded_pages();

#endif  // HASHBENCH_TESTS_GUARD_PAGE_H_
