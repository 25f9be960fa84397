// FNV1A_Talvane and FNV1A_Delmarth: check values, the worked
// example, the tail's sign and zero extension, Delmarth's stream geometry,
// agreement with the plain model over seeded random blocks and alignments, and
// no read outside the block.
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

const fnv1a_cases::Kernel kKernels[] = {
    {"FNV1A_Talvane", FNV1A_Talvane, fnv1a_model::talvane},
    {"FNV1A_Delmarth", FNV1A_Delmarth, fnv1a_model::delmarth},
};

struct CheckCase {
  const char* input;
  Fill fill;
  std::uint32_t length;
  std::uint32_t talvane;
  std::uint32_t delmarth;
};

// Check values (a ramp block's byte i holds i mod 256).
constexpr CheckCase kCheckValues[] = {
    {"empty", Fill::kRamp, 0, 0x219C1A0F, 0x219C1A0F},
    {"abc", Fill::kAbc, 3, 0xA335276A, 0xA335276A},
    {"one byte 0xFF", Fill::kAllFF, 1, 0x3B72E2F8, 0x3B72E2F8},
    {"two bytes 0xFF 0xFF", Fill::kAllFF, 2, 0xC4891D03, 0xC4891D03},
    {"bytes 0 to 14", Fill::kRamp, 15, 0x6D0BA2A5, 0x6D0BA2A5},
    {"bytes 0 to 15", Fill::kRamp, 16, 0x1969B954, 0x51DFBE5F},
    {"bytes 0 to 22", Fill::kRamp, 23, 0xB7F7274F, 0xEEF0D20E},
    {"23 bytes 0xFF", Fill::kAllFF, 23, 0x165CBBFF, 0x8850001F},
    {"bytes 0 to 39", Fill::kRamp, 40, 0x9DA46AAC, 0x7BE12C61},
    {"bytes 0 to 99", Fill::kRamp, 100, 0x217FA516, 0x578160AE},
    {"100 bytes 0xFF", Fill::kAllFF, 100, 0xB92DF72F, 0x776DD4DD},
    {"1000 bytes i mod 256", Fill::kRamp, 1000, 0x4442C2FA, 0x543E3BF8},
};

TEST(Fnv1a, CheckValues) {
  for (const auto& c : kCheckValues) {
    SCOPED_TRACE(c.input);
    const auto block = make_block(c.fill, c.length);
    ASSERT_EQ(block.size(), c.length);
    EXPECT_EQ(FNV1A_Talvane(block.data(), c.length), c.talvane);
    EXPECT_EQ(FNV1A_Delmarth(block.data(), c.length), c.delmarth);
    // The model is held to the same table, so that it is a trustworthy oracle.
    EXPECT_EQ(fnv1a_model::talvane(block.data(), c.length), c.talvane);
    EXPECT_EQ(fnv1a_model::delmarth(block.data(), c.length), c.delmarth);
  }
}

TEST(Fnv1a, WorkedExampleAbc) {
  const auto block = make_block(Fill::kAbc, 3);
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    Trace t;
    EXPECT_EQ(k.model(block.data(), 3, &t), 0xA335276Au);
    EXPECT_EQ(t.steps, 0u);
    ASSERT_EQ(t.after_tail.size(),
              2u);  // the 2-byte step, then the 1-byte step
    EXPECT_EQ(t.after_tail[0].hash32, 0x6446D8FCu);
    EXPECT_EQ(t.after_tail[1].hash32, 0x56AE8479u);
    EXPECT_EQ(t.after_tail[1].hash32B, 0x811C9DC5u);
    EXPECT_EQ(t.h, 0xA335845Fu);
    EXPECT_EQ(run(k, block), 0xA335276Au);
  }
}

TEST(Fnv1a, LastOddByteIsSignExtended) {
  // Zero extension would give 0xA1F5F57F for the one byte 0xFF.
  const auto ff = filled_block(1, 0xFF);
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(run(k, ff), 0x3B72E2F8u);
    EXPECT_NE(run(k, ff), 0xA1F5F57Fu);
    // Every value of the last byte, wherever a tail ends in a 1-byte step.
    for (std::uint32_t length : {1u, 3u, 7u, 15u, 17u, 31u, 47u}) {
      auto block = random_block(length, length);
      for (int v = 0; v < 256; ++v) {
        block.back() = static_cast<char>(v);
        ASSERT_EQ(run(k, block), model_of(k, block))
            << "length " << length << " byte " << v;
      }
    }
  }
}

TEST(Fnv1a, SixteenBitTailValuesAreZeroExtended) {
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(run(k, filled_block(2, 0xFF)), 0xC4891D03u);
    for (std::uint32_t length : {2u, 4u, 6u, 12u, 14u, 18u, 22u}) {
      SCOPED_TRACE("length " + std::to_string(length));
      const auto block = filled_block(length, 0xFF);
      EXPECT_EQ(run(k, block), model_of(k, block));
    }
  }
}

TEST(Fnv1a, EmptyBlockIsTheFinishOfTwoOffsetBases) {
  for (const auto& k : kKernels)
    EXPECT_EQ(k.run(nullptr, 0), 0x219C1A0Fu) << k.name;
}

TEST(Fnv1a, DelmarthBackOffsetIsZeroAtSixteen) {
  // Both streams read the same eight bytes in each of the two steps.
  Trace t;
  const auto ramp = ramp_block(16);
  fnv1a_model::delmarth(ramp.data(), 16, &t);
  EXPECT_EQ(t.back_offset, 0u);
  EXPECT_EQ(t.steps, 2u);
  for (std::uint32_t seed = 0; seed < 16; ++seed) {
    const auto block = random_block(16, seed);
    EXPECT_EQ(FNV1A_Delmarth(block.data(), 16),
              fnv1a_model::delmarth(block.data(), 16));
  }
}

TEST(Fnv1a, DelmarthStreamGeometry) {
  // The 16 KB block: 1025 steps, the back stream from offset 8184.
  const std::vector<char> zeros(0x4000, 0);
  Trace t;
  fnv1a_model::delmarth(zeros.data(), zeros.size(), &t);
  EXPECT_EQ(t.steps, 1025u);
  EXPECT_EQ(t.back_offset, 8184u);
  // For any length from 16 up: one step more than the 16-byte units, d = 8q + r
  // - 8.
  for (std::uint32_t length = 16; length < 200; ++length) {
    const auto block = ramp_block(length);
    Trace s;
    fnv1a_model::delmarth(block.data(), length, &s);
    EXPECT_EQ(s.steps, length / 16 + 1);
    EXPECT_EQ(s.back_offset, 8 * (length / 16) + length % 16 - 8);
  }
}

TEST(Fnv1a, DelmarthEqualsTalvaneBelowSixteen) {
  for (std::uint32_t length = 0; length < 16; ++length) {
    for (std::uint32_t seed = 0; seed < 32; ++seed) {
      const auto block = random_block(length, seed);
      EXPECT_EQ(FNV1A_Delmarth(block.data(), length),
                FNV1A_Talvane(block.data(), length))
          << "length " << length << " seed " << seed;
    }
  }
}

TEST(Fnv1a, MatchesTheModelAtEveryAlignment) {
  const auto lengths = lengths_up_to(1100, {4095, 16384, 16399, 131072});
  for (const auto& k : kKernels) {
    expect_matches_at_every_alignment(k.name, k.run, reference_of(k), lengths,
                                      1000);
  }
}

TEST(Fnv1a, NoReadOutsideTheBlock) {
  for (const auto& k : kKernels) {
    expect_no_read_outside(k.name, k.run, reference_of(k), 1100, 5);
  }
}

TEST(Fnv1a, NoReadOutsideTheDriverBlocks) {
  for (const auto& k : kKernels) {
    expect_no_read_outside_driver_blocks(k.name, k.run, reference_of(k));
  }
}

}  // namespace
