/*
 * Checks the two BURST read loops against fixed values, against themselves on changed or moved
 * data, and for reads beyond the block. The tests build their input with the shared block helpers
 * and call the kernels directly. Where a block must not be overrun, it is placed against a guard
 * page, so a stray read crashes instead of passing unseen. No test relies on another having run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks.h"
#include "guard_page.h"
#include "kernels.h"
#include "sweeps.h"

namespace {

struct BurstCase {
  std::uint32_t length;
  std::uint32_t four;   // BURST_Read_4DWORDS of squares_block(length)
  std::uint32_t eight;  // BURST_Read_8DWORDSi of squares_block(length)
};

// Lengths 16, 23 and 31 share one value in the first column because each has the same last whole
// 16-byte group, bytes 0 to 15; 32 and 40 share bytes 16 to 31. The second column changes with the
// length even then.
constexpr BurstCase kSquares[] = {
    {16, 0xA080E0C0, 0x00000000},  {23, 0xA080E0C0, 0xA0E0A000},
    {31, 0xA080E0C0, 0x20202080},  {32, 0x6080A0C0, 0x00000000},
    {40, 0x6080A0C0, 0x40808080},  {64, 0xE080A0C0, 0x4000C000},
    {100, 0x6080A0C0, 0x20C06000},
};

TEST(Burst, CheckValuesOfTheSquaresBlock) {
  for (const auto& c : kSquares) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    const auto block = squares_block(c.length);
    EXPECT_EQ(BURST_Read_4DWORDS(block.data(), c.length), c.four);
    EXPECT_EQ(BURST_Read_8DWORDSi(block.data(), c.length), c.eight);
  }
}

TEST(Burst, ShortBlocksReadNothingAndGiveZero) {
  // One block of 15 bytes serves all the lengths, each taking its first bytes.
  const auto block = squares_block(15);
  for (std::uint32_t length = 0; length < 16; ++length) {
    // The block's end is the guard page's start: any read would crash.
    const char* p = guarded_copy(block.data(), length, Guard::kAfter);
    EXPECT_EQ(BURST_Read_4DWORDS(p, length), 0u);
    EXPECT_EQ(BURST_Read_8DWORDSi(p, length), 0u);
  }
}

TEST(Burst, FourDwordsIgnoresAllButTheLastWholeGroup) {
  auto block = random_block(100, 7);
  const std::uint32_t before = BURST_Read_4DWORDS(block.data(), 100);
  for (std::size_t i = 0; i < block.size(); ++i) {
    // 100 bytes hold six whole groups, the last at 80 to 95. Bytes 96 to 99 are a tail too short
    // for a group, so changing them must not matter either.
    if (i >= 80 && i < 96) continue;  // the last whole 16-byte group
    auto changed = block;
    // XOR with a nonzero constant changes the byte whatever it held, so no pass of the loop is an
    // empty check.
    changed[i] = static_cast<char>(changed[i] ^ 0x5A);
    EXPECT_EQ(BURST_Read_4DWORDS(changed.data(), 100), before) << "byte " << i;
  }
}

TEST(Burst, EightDwordsIsZeroWhereTheStreamsCoincide) {
  // At 16 and 32 bytes the back offset is 0, so both streams fetch the same
  // words.
  for (std::uint32_t seed = 0; seed < 8; ++seed) {
    EXPECT_EQ(BURST_Read_8DWORDSi(random_block(16, seed).data(), 16), 0u);
    EXPECT_EQ(BURST_Read_8DWORDSi(random_block(32, seed).data(), 32), 0u);
  }
}

TEST(Burst, ResultsDoNotDependOnAlignment) {
  std::vector<char> storage;
  for (std::uint32_t length : {0u, 15u, 16u, 31u, 47u, 100u, 257u, 1000u}) {
    // The length doubles as the seed, so each length has its own repeatable content.
    const auto block = random_block(length, length);
    const std::uint32_t four = BURST_Read_4DWORDS(block.data(), length);
    const std::uint32_t eight = BURST_Read_8DWORDSi(block.data(), length);
    for (unsigned align = 0; align < 16; ++align) {
      SCOPED_TRACE("length " + std::to_string(length) + " alignment " +
                   std::to_string(align));
      // All 16 offsets are compared with the one result taken before the loop, so a failure names
      // the offset that differs.
      const char* p = copy_at_alignment(storage, block, align);
      EXPECT_EQ(BURST_Read_4DWORDS(p, length), four);
      EXPECT_EQ(BURST_Read_8DWORDSi(p, length), eight);
    }
  }
}

TEST(Burst, DriverBlockLengths) {
  // Zeroed blocks as the driver passes them: 0 from both, with no read past the
  // end.
  const std::vector<char> zeros(0x20000, 0);
  // 16 KB and 128 KB; the zeroed source is as long as the larger one.
  for (std::uint32_t length : {0x4000u, 0x20000u}) {
    const char* p = guarded_copy(zeros.data(), length, Guard::kAfter);
    EXPECT_EQ(BURST_Read_4DWORDS(p, length), 0u);
    EXPECT_EQ(BURST_Read_8DWORDSi(p, length), 0u);
  }
}

TEST(Burst, NoReadOutsideTheBlock) {
  // The reference is the kernel itself on a plain copy of the same bytes.
  const auto on_a_copy = [](Kernel32 kernel) -> Reference {
    // The kernel is captured by value because the lambda outlives the call that made it. The copy
    // holds exactly the block's bytes, so the reference does not see what lies around the
    // original.
    return [kernel](const char* p, std::uint32_t length) {
      const std::vector<char> copy(p, p + length);
      return kernel(copy.data(), length);
    };
  };
  expect_no_read_outside("BURST_Read_4DWORDS", BURST_Read_4DWORDS,
                         on_a_copy(BURST_Read_4DWORDS), 300, 1);
  expect_no_read_outside("BURST_Read_8DWORDSi", BURST_Read_8DWORDSi,
                         on_a_copy(BURST_Read_8DWORDSi), 300, 1);
}

}  // namespace
