/*
 * Runs a kernel over many lengths and placements and compares each result with a reference that
 * reads the unmoved source block. The kernel reads a copy, placed either at a chosen offset from a
 * 64-byte boundary or flush against an inaccessible page. Guarded copies share one mapping, so
 * each is used before the next is made.
 */
#include "sweeps.h"

#include <gtest/gtest.h>

#include <string>

#include "blocks.h"
#include "guard_page.h"

std::vector<std::uint32_t> lengths_up_to(
    std::uint32_t last, std::initializer_list<std::uint32_t> more) {
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t length = 0; length <= last; ++length)
    lengths.push_back(length);
  lengths.insert(lengths.end(), more);
  return lengths;
}

void expect_matches_at_every_alignment(
    const char* name, Kernel32 kernel, const Reference& reference,
    const std::vector<std::uint32_t>& lengths, std::uint32_t seed) {
  std::vector<char> storage;
  for (std::uint32_t length : lengths) {
    const auto block = random_block(length, seed + length);
    const std::uint32_t expected = reference(block.data(), length);
    for (unsigned align = 0; align < 16; ++align) {
      const char* p = copy_at_alignment(storage, block, align);
      // ASSERT_EQ returns from this function only, so a caller looping over kernels still goes on
      // to the next one.
      ASSERT_EQ(kernel(p, length), expected)
          << name << " length " << length << " alignment " << align;
    }
  }
}

void expect_no_read_outside(const char* name, Kernel32 kernel,
                            const Reference& reference, std::uint32_t last,
                            std::uint32_t seed) {
  const auto data = random_block(last, seed);
  for (Guard side : {Guard::kAfter, Guard::kBefore}) {
    for (std::uint32_t length = 0; length <= last; ++length) {
      const char* p = guarded_copy(data.data(), length, side);
      ASSERT_EQ(kernel(p, length), reference(data.data(), length))
          << name << " length " << length
          << (side == Guard::kAfter ? ", guard after" : ", guard before");
    }
  }
}

void expect_no_read_outside_driver_blocks(const char* name, Kernel32 kernel,
                                          const Reference& reference) {
  const std::vector<char> zeros(std::size_t{64} << 20, 0);
  for (std::uint32_t length : {0x4000u, 0x20000u, 0x200000u, 0x4000000u}) {
    const std::uint32_t expected = reference(zeros.data(), length);
    for (Guard side : {Guard::kAfter, Guard::kBefore}) {
      // At 64 MB both sides give the same address, pages + GUARDED_BYTES - length = pages, so the
      // second pass would repeat the first.
      if (length == 0x4000000u && side == Guard::kBefore) continue;
      const char* p = guarded_copy(zeros.data(), length, side);
      EXPECT_EQ(kernel(p, length), expected) << name << " length " << length;
    }
  }
}
