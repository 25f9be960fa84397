// FNV1A_CorvennaTRIAD and FNV1A_CorvennaTRIADii: check values, the
// worked examples on bytes 0 to 39 (through the model, as the kernels
// expose no lanes), the fold of hash32C, the back offset at 24, agreement with
// FNV1A_Talvane below 24 bytes and with the plain model over seeded random
// blocks and alignments, and no read outside the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks.h"
#include "fnv1a_cases.h"
#include "fnv1a_model.h"
#include "guard_page.h"
#include "kernels.h"
#include "sweeps.h"

namespace {

using namespace fnv1a_cases;
using fnv1a_model::Trace;

// Each kernel is paired with its own model, since the two kernels give different results from 24
// bytes on.
const fnv1a_cases::Kernel kKernels[] = {
    {"FNV1A_CorvennaTRIAD", FNV1A_CorvennaTRIAD, fnv1a_model::triad},
    {"FNV1A_CorvennaTRIADii", FNV1A_CorvennaTRIADii, fnv1a_model::triad_ii},
};

// One input with a result for each kernel. The two agree up to 23 bytes, where only the tail runs,
// and part at 24: 0x34A4D348 against 0x30363BD9.
struct CheckCase {
  const char* input;
  Fill fill;
  std::uint32_t length;
  std::uint32_t triad;
  std::uint32_t triad_ii;
};

// Check values (a ramp block's byte i holds i mod 256).
constexpr CheckCase kCheckValues[] = {
    {"empty", Fill::kRamp, 0, 0x219C1A0F, 0x219C1A0F},
    {"abc", Fill::kAbc, 3, 0xA335276A, 0xA335276A},
    {"one byte 0xFF", Fill::kAllFF, 1, 0x3B72E2F8, 0x3B72E2F8},
    {"two bytes 0xFF 0xFF", Fill::kAllFF, 2, 0xC4891D03, 0xC4891D03},
    {"bytes 0 to 15", Fill::kRamp, 16, 0x1969B954, 0x1969B954},
    {"bytes 0 to 22", Fill::kRamp, 23, 0xB7F7274F, 0xB7F7274F},
    {"23 bytes 0xFF", Fill::kAllFF, 23, 0x165CBBFF, 0x165CBBFF},
    {"bytes 0 to 23", Fill::kRamp, 24, 0x34A4D348, 0x30363BD9},
    {"bytes 0 to 39", Fill::kRamp, 40, 0xF8FA8BEF, 0x05096FC3},
    {"bytes 0 to 99", Fill::kRamp, 100, 0x513A6801, 0xEE33938B},
    {"100 bytes 0xFF", Fill::kAllFF, 100, 0xFA7781E5, 0xBBB1E122},
    {"bytes 0 to 254", Fill::kRamp, 255, 0xFE908445, 0x120BF238},
    {"1000 bytes i mod 256", Fill::kRamp, 1000, 0xD8F7724E, 0xDB26242F},
};

TEST(Triad, CheckValues) {
  for (const auto& c : kCheckValues) {
    SCOPED_TRACE(c.input);
    const auto block = make_block(c.fill, c.length);
    // Stops the test before a kernel is given a length that its block does not have.
    ASSERT_EQ(block.size(), c.length);
    EXPECT_EQ(FNV1A_CorvennaTRIAD(block.data(), c.length), c.triad);
    EXPECT_EQ(FNV1A_CorvennaTRIADii(block.data(), c.length), c.triad_ii);
    // The model is held to the same table, so that it is a trustworthy oracle.
    EXPECT_EQ(fnv1a_model::triad(block.data(), c.length), c.triad);
    EXPECT_EQ(fnv1a_model::triad_ii(block.data(), c.length), c.triad_ii);
  }
}

TEST(Triad, WorkedExampleTriadOnBytes0To39) {
  const auto block = ramp_block(40);
  Trace t;
  EXPECT_EQ(fnv1a_model::triad(block.data(), 40, &t), 0xF8FA8BEFu);
  // The size is asserted, not just expected, because the lines below index the vector. One step
  // takes 24 of the 40 bytes and leaves 16.
  ASSERT_EQ(t.after_step.size(), 1u);
  EXPECT_EQ(t.after_step[0].hash32, 0xD9ADC927u);
  EXPECT_EQ(t.after_step[0].hash32B, 0xE1DD4378u);
  EXPECT_EQ(t.after_step[0].hash32C, 0xFE9C0D65u);
  EXPECT_TRUE(t.folded);
  EXPECT_EQ(t.after_fold, 0xBDBBF428u);
  ASSERT_EQ(t.after_tail.size(),
            1u);  // remaining length 16: the 16-byte step alone
  EXPECT_EQ(t.after_tail[0].hash32, 0x1611CCA1u);
  EXPECT_EQ(t.after_tail[0].hash32B, 0x15B36568u);
  // The result is this value with its upper half xored into its lower half: 0x7315 ^ 0xF8FA =
  // 0x8BEF.
  EXPECT_EQ(t.h, 0xF8FA7315u);
  EXPECT_EQ(FNV1A_CorvennaTRIAD(block.data(), 40), 0xF8FA8BEFu);
}

TEST(Triad, WorkedExampleTriadIiOnBytes0To39) {
  const auto block = ramp_block(40);
  Trace t;
  EXPECT_EQ(fnv1a_model::triad_ii(block.data(), 40, &t), 0x05096FC3u);
  // 12 * (40 / 24) + 40 % 24 - 12 = 12 + 16 - 12 = 16. Two steps of twelve bytes take the front
  // stream over bytes 0 to 23 and the back stream over 16 to 39, so bytes 16 to 23 are read by
  // both and no tail is left.
  EXPECT_EQ(t.back_offset, 16u);
  ASSERT_EQ(t.after_step.size(), 2u);
  EXPECT_EQ(t.after_step[0].hash32, 0x3DC38333u);
  EXPECT_EQ(t.after_step[0].hash32B, 0x7DBFCB75u);
  EXPECT_EQ(t.after_step[0].hash32C, 0x45F2FD84u);
  EXPECT_EQ(t.after_step[1].hash32, 0xD3C5E002u);
  EXPECT_EQ(t.after_step[1].hash32B, 0xA5987C87u);
  EXPECT_EQ(t.after_step[1].hash32C, 0xE0463AAEu);
  EXPECT_TRUE(t.folded);
  EXPECT_EQ(t.after_fold, 0xF6041552u);
  EXPECT_TRUE(t.after_tail.empty());
  EXPECT_EQ(t.h, 0x05096ACAu);
  EXPECT_EQ(FNV1A_CorvennaTRIADii(block.data(), 40), 0x05096FC3u);
}

TEST(Triad, FoldsHash32COnlyWhenTheLoopRan) {
  // 23 bytes: the tail alone (16-, 4-, 2- and 1-byte steps). 24: a step, the
  // fold, no tail.
  Trace t23, t24;
  const auto ramp = ramp_block(24);
  fnv1a_model::triad(ramp.data(), 23, &t23);
  EXPECT_EQ(t23.steps, 0u);
  EXPECT_FALSE(t23.folded);
  EXPECT_EQ(t23.after_tail.size(), 4u);
  fnv1a_model::triad(ramp.data(), 24, &t24);
  EXPECT_EQ(t24.steps, 1u);
  EXPECT_TRUE(t24.folded);
  EXPECT_TRUE(t24.after_tail.empty());
  EXPECT_EQ(FNV1A_CorvennaTRIAD(ramp.data(), 23), 0xB7F7274Fu);
  EXPECT_EQ(FNV1A_CorvennaTRIAD(ramp.data(), 24), 0x34A4D348u);
  // At 23 bytes hash32C is still the offset basis; folding it in would change
  // the result.
  for (std::uint32_t seed = 0; seed < 16; ++seed) {
    // One 24-byte block serves both lengths, so the two calls fall on either side of the point
    // where the loop starts to run.
    const auto block = random_block(24, seed);
    EXPECT_EQ(FNV1A_CorvennaTRIAD(block.data(), 23),
              FNV1A_Talvane(block.data(), 23));
    EXPECT_EQ(FNV1A_CorvennaTRIAD(block.data(), 24),
              fnv1a_model::triad(block.data(), 24));
  }
}

TEST(Triad, TriadIiBackOffsetIsZeroAtTwentyFour) {
  // Both streams read the same twelve bytes in each of the two steps.
  Trace t;
  const auto ramp = ramp_block(24);
  fnv1a_model::triad_ii(ramp.data(), 24, &t);
  // 12 * 1 + 0 - 12 = 0, the lowest value the offset takes; anything smaller would start the back
  // stream before the block.
  EXPECT_EQ(t.back_offset, 0u);
  EXPECT_EQ(t.steps, 2u);
  for (std::uint32_t seed = 0; seed < 16; ++seed) {
    const auto block = random_block(24, seed);
    EXPECT_EQ(FNV1A_CorvennaTRIADii(block.data(), 24),
              fnv1a_model::triad_ii(block.data(), 24));
  }
}

TEST(Triad, TriadIiStreamGeometry) {
  // The 16 KB block: 683 steps, the back stream from offset 8188.
  const std::vector<char> zeros(0x4000, 0);
  Trace t;
  fnv1a_model::triad_ii(zeros.data(), zeros.size(), &t);
  // 16384 = 682 * 24 + 16, so there are 683 steps and the offset is 12 * 682 + 16 - 12 = 8188. The
  // back stream then ends at 8188 + 683 * 12 = 16384, exactly the block's end.
  EXPECT_EQ(t.steps, 683u);
  EXPECT_EQ(t.back_offset, 8188u);
  for (std::uint32_t length = 24; length < 300; ++length) {
    const auto block = ramp_block(length);
    // A new trace for each length, so that nothing recorded for the last one can carry over.
    Trace s;
    fnv1a_model::triad_ii(block.data(), length, &s);
    // The extra step is taken even when 24 divides the length: 48 bytes give 3 steps and offset
    // 12, so the streams cover bytes 0 to 35 and 12 to 47.
    EXPECT_EQ(s.steps, length / 24 + 1);
    EXPECT_EQ(s.back_offset, 12 * (length / 24) + length % 24 - 12);
  }
}

TEST(Triad, SignAndZeroExtensionInTheTail) {
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(run(k, filled_block(1, 0xFF)), 0x3B72E2F8u);  // not 0xA1F5F57F
    EXPECT_EQ(run(k, filled_block(2, 0xFF)), 0xC4891D03u);
    // After whole 24-byte steps these lengths leave an odd remainder (25 leaves 1, 41 leaves 17),
    // so in the TRIAD kernel the last byte goes through the 1-byte step. Running it through all
    // 256 values covers both states of its sign bit.
    for (std::uint32_t length : {1u, 3u, 17u, 23u, 25u, 41u, 47u}) {
      auto block = random_block(length, length);
      for (int v = 0; v < 256; ++v) {
        block.back() = static_cast<char>(v);
        ASSERT_EQ(run(k, block), model_of(k, block))
            << "length " << length << " byte " << v;
      }
    }
    // Even remainders end in the 2-byte or the 4-byte step instead: 22 is 16 + 4 + 2, and 44
    // leaves 20, which is 16 + 4. With every byte 0xFF, each of those reads has its top bit set.
    for (std::uint32_t length : {2u, 4u, 6u, 20u, 22u, 44u, 46u}) {
      SCOPED_TRACE("length " + std::to_string(length));
      const auto block = filled_block(length, 0xFF);
      EXPECT_EQ(run(k, block), model_of(k, block));
    }
  }
}

TEST(Triad, EqualsTheTwoLaneKernelsBelowTwentyFour) {
  for (std::uint32_t length = 0; length < 24; ++length) {
    for (std::uint32_t seed = 0; seed < 32; ++seed) {
      const auto block = random_block(length, seed);
      const std::uint32_t talvane = FNV1A_Talvane(block.data(), length);
      SCOPED_TRACE("length " + std::to_string(length) + " seed " +
                   std::to_string(seed));
      EXPECT_EQ(FNV1A_CorvennaTRIAD(block.data(), length), talvane);
      EXPECT_EQ(FNV1A_CorvennaTRIADii(block.data(), length), talvane);
      // FNV1A_Delmarth is held to the same value only up to 15 bytes; from 16 on this test says
      // nothing about it.
      if (length < 16) {
        EXPECT_EQ(FNV1A_Delmarth(block.data(), length), talvane);
      }
    }
  }
}

TEST(Triad, MatchesTheModelAtEveryAlignment) {
  // Lengths 0 to 1100 meet every remainder mod 24 many times over. The longer ones leave 15, 16, 7
  // and 8 bytes after their whole 24-byte steps.
  const auto lengths = lengths_up_to(1100, {4095, 16384, 16399, 131072});
  for (const auto& k : kKernels) {
    expect_matches_at_every_alignment(k.name, k.run, reference_of(k), lengths,
                                      2000);
  }
}

TEST(Triad, NoReadOutsideTheBlock) {
  for (const auto& k : kKernels) {
    // For the second kernel the two guard sides test the two ends of the back stream: its last
    // read must stop at the block's end, and at 24 bytes its first must not start before the
    // block.
    expect_no_read_outside(k.name, k.run, reference_of(k), 1100, 6);
  }
}

TEST(Triad, NoReadOutsideTheDriverBlocks) {
  for (const auto& k : kKernels) {
    // These blocks are all zeros, so reading the wrong bytes inside one would not show here; the
    // sweeps over random blocks catch that. This one checks the result at the large lengths and
    // that no read leaves the block.
    expect_no_read_outside_driver_blocks(k.name, k.run, reference_of(k));
  }
}

}  // namespace
