// Sweeps that every kernel family's tests run: a kernel against its reference
// at every alignment, over many lengths, and against guard pages, the driver's
// four blocks included.
//
// A kernel and its reference are any callables of (const char* p,
// std::uint32_t length) whose results compare with ==: a 32-bit kernel or
// model itself, or a lambda that runs XXH_256 into a digest and returns it.
// Each sweep stops at its first mismatch and names the kernel, the length and
// the alignment or guard side.
#ifndef HASHBENCH_TESTS_SWEEPS_H_
#define HASHBENCH_TESTS_SWEEPS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "blocks.h"
#include "guard_page.h"

// Lengths 0 to `last`, then `more`.
std::vector<std::uint32_t> lengths_up_to(
    std::uint32_t last, std::initializer_list<std::uint32_t> more = {});

// The block lengths the driver passes: 16 KB, 128 KB, 2 MB and 64 MB.
inline constexpr std::uint32_t DRIVER_BLOCKS[] = {0x4000, 0x20000, 0x200000,
                                                  0x4000000};

// `kernel` gives `expected` for `block` copied to alignments 0 to 15 (the
// address mod 64).
void expect_at_every_alignment(const char* name, const auto& kernel,
                               const std::vector<char>& block,
                               const auto& expected) {
  std::vector<char> storage;
  const auto length = static_cast<std::uint32_t>(block.size());
  for (unsigned align = 0; align < 16; ++align) {
    const char* p = copy_at_alignment(storage, block, align);
    ASSERT_EQ(kernel(p, length), expected)
        << name << " length " << length << " alignment " << align;
  }
}

// For each length, a block of bytes from `seed` + length: `kernel` equals
// `reference` there at alignments 0 to 15.
void expect_matches_at_every_alignment(
    const char* name, const auto& kernel, const auto& reference,
    const std::vector<std::uint32_t>& lengths, std::uint32_t seed) {
  for (std::uint32_t length : lengths) {
    const auto block = random_block(length, seed + length);
    expect_at_every_alignment(name, kernel, block,
                              reference(block.data(), length));
    if (testing::Test::HasFatalFailure()) return;
  }
}

// For lengths 0 to `last`, the first bytes of one block from `seed`, placed
// flush against a guard page after them and, separately, before them: `kernel`
// equals `reference`, and reads nothing outside (or the test dies).
void expect_no_read_outside(const char* name, const auto& kernel,
                            const auto& reference, std::uint32_t last,
                            std::uint32_t seed) {
  const auto data = random_block(last, seed);
  for (std::uint32_t length = 0; length <= last; ++length) {
    const auto expected = reference(data.data(), length);
    for (Guard side : {Guard::kAfter, Guard::kBefore}) {
      const char* p = guarded_copy(data.data(), length, side);
      ASSERT_EQ(kernel(p, length), expected)
          << name << " length " << length
          << (side == Guard::kAfter ? ", guard after" : ", guard before");
    }
  }
}

// The driver's four blocks, zeroed as it passes them, flush against a guard
// page after them and (but for 64 MB, which fills the whole guarded mapping)
// before them: `kernel` equals `reference`.
void expect_no_read_outside_driver_blocks(const char* name, const auto& kernel,
                                          const auto& reference) {
  const std::vector<char> zeros(GUARDED_BYTES, 0);
  for (std::uint32_t length : DRIVER_BLOCKS) {
    const auto expected = reference(zeros.data(), length);
    for (Guard side : {Guard::kAfter, Guard::kBefore}) {
      if (length == GUARDED_BYTES && side == Guard::kBefore) continue;
      const char* p = guarded_copy(zeros.data(), length, side);
      EXPECT_EQ(kernel(p, length), expected)
          << name << " length " << length
          << (side == Guard::kAfter ? ", guard after" : ", guard before");
    }
  }
}

#endif  // HASHBENCH_TESTS_SWEEPS_H_
