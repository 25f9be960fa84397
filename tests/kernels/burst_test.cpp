// BURST_Read_4DWORDS and BURST_Read_8DWORDSi: check values, what the result
// depends on (the last step alone), the streams that coincide at 16 and 32
// bytes, and no read of a block too short for a step. The model at every
// alignment and the guard pages: contract_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks.h"
#include "burst_model.h"
#include "kernels.h"
#include "sweeps.h"

namespace {

// Whether byte i of a block of `length` (16 or more) bytes is in the last whole
// 16-byte group: the words of BURST_Read_4DWORDS's last step.
unsigned in_last_group(std::uint32_t length, std::uint32_t i) {
  const std::uint32_t at = (length / 16 - 1) * 16;
  return i >= at && i < at + 16 ? 1 : 0;
}

// In how many of the two groups of BURST_Read_8DWORDSi's last step byte i is:
// the front stream's at 16 * (length / 32) and the block's last 16 bytes.
unsigned in_last_pair(std::uint32_t length, std::uint32_t i) {
  const std::uint32_t front = length / 32 * 16, back = length - 16;
  return (i >= front && i < front + 16 ? 1 : 0) + (i >= back ? 1 : 0);
}

struct BurstKernel {
  const char* name;
  Kernel run;
  std::uint32_t (*model)(const char*, std::size_t, burst_model::Trace*);
  // In how many groups of the last step a byte is (the result's only input).
  unsigned (*in_last_step)(std::uint32_t length, std::uint32_t i);
};

const BurstKernel kKernels[] = {
    {"BURST_Read_4DWORDS", BURST_Read_4DWORDS, burst_model::four_dwords,
     in_last_group},
    {"BURST_Read_8DWORDSi", BURST_Read_8DWORDSi, burst_model::eight_dwords_i,
     in_last_pair},
};

struct SquaresCase {
  std::uint32_t length;
  std::uint32_t expected[2];  // of squares_block(length), per kernel above
};

constexpr SquaresCase kSquares[] = {
    {16, {0xA080E0C0, 0x00000000}},  {23, {0xA080E0C0, 0xA0E0A000}},
    {31, {0xA080E0C0, 0x20202080}},  {32, {0x6080A0C0, 0x00000000}},
    {40, {0x6080A0C0, 0x40808080}},  {64, {0xE080A0C0, 0x4000C000}},
    {100, {0x6080A0C0, 0x20C06000}},
};

TEST(Burst, CheckValuesOfTheSquaresBlock) {
  for (const auto& c : kSquares) {
    const auto block = squares_block(c.length);
    for (std::size_t row = 0; row < std::size(kKernels); ++row) {
      const auto& k = kKernels[row];
      SCOPED_TRACE(std::string(k.name) + " length " + std::to_string(c.length));
      EXPECT_EQ(k.run(block.data(), c.length), c.expected[row]);
      // The model is held to the same table, so that it is a trustworthy
      // oracle.
      EXPECT_EQ(k.model(block.data(), c.length, nullptr), c.expected[row]);
    }
  }
}

TEST(Burst, ShortBlocksReadNothingAndGiveZero) {
  // Below 16 bytes neither kernel makes a step; a read would hit a guard page.
  const auto zero = [](const char*, std::uint32_t) { return 0u; };
  for (const auto& k : kKernels)
    expect_no_read_outside(k.name, k.run, zero, 15, 3);
}

TEST(Burst, OnlyTheLastStepCounts) {
  // A byte outside the words of the last step never changes the result; a byte
  // in one of its groups always does. (A byte in both of BURST_Read_8DWORDSi's
  // groups is xored in twice and may cancel.)
  for (const auto& k : kKernels) {
    for (std::uint32_t length = 16; length <= 140; ++length) {
      SCOPED_TRACE(std::string(k.name) + " length " + std::to_string(length));
      const auto block = random_block(length, length);
      const std::uint32_t before = k.run(block.data(), length);
      for (std::uint32_t i = 0; i < length; ++i) {
        auto changed = block;
        changed[i] = static_cast<char>(changed[i] ^ 0x5A);
        const std::uint32_t after = k.run(changed.data(), length);
        const unsigned groups = k.in_last_step(length, i);
        if (groups == 0) {
          EXPECT_EQ(after, before) << "byte " << i;
        } else if (groups == 1) {
          EXPECT_NE(after, before) << "byte " << i;
        }
      }
    }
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

TEST(Burst, StreamsOfTheSixteenKilobyteBlock) {
  // 4DWORDS: 1024 steps to the last byte. 8DWORDSi: 513 steps, the front
  // stream over bytes 0 to 8207, the back stream over 8176 to 16383.
  const std::vector<char> zeros(0x4000, 0);
  burst_model::Trace four, eight;
  burst_model::four_dwords(zeros.data(), zeros.size(), &four);
  EXPECT_EQ(four.steps, 1024u);
  EXPECT_EQ(four.last_front, 16383u);
  burst_model::eight_dwords_i(zeros.data(), zeros.size(), &eight);
  EXPECT_EQ(eight.steps, 513u);
  EXPECT_EQ(eight.last_front, 8207u);
  EXPECT_EQ(eight.back_offset, 8176u);
  EXPECT_EQ(eight.last_back, 16383u);
}

}  // namespace
