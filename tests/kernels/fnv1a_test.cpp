// The four scalar FNV1A kernels, one table with a row each: FNV1A_Talvane,
// FNV1A_Delmarth, FNV1A_CorvennaTRIAD and FNV1A_CorvennaTRIADii. Check values,
// the worked examples (through the model, as the kernels expose no lanes), the
// tail's sign and zero extension, where a kernel takes the tail alone, the
// streams that coincide, every byte taking part. The model at every alignment
// and the guard pages: contract_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blocks.h"
#include "fnv1a_model.h"
#include "kernels.h"

namespace {

using fnv1a_model::Trace;

struct ScalarKernel {
  const char* name;
  Kernel run;
  std::uint32_t (*model)(const char*, std::size_t, Trace*);
  // Below this length the kernel takes the tail alone and so equals
  // FNV1A_Talvane (0 for FNV1A_Talvane itself).
  std::uint32_t same_as_talvane_below;
  // The length at which its front and back streams read the same bytes (0: a
  // kernel of one stream).
  std::uint32_t streams_coincide_at;
  // Its main-loop steps and (with two streams) back offset in the driver's
  // 16 KB block.
  std::uint32_t steps_16k;
  std::uint32_t back_offset_16k;
};

const ScalarKernel kKernels[] = {
    {"FNV1A_Talvane", FNV1A_Talvane, fnv1a_model::talvane, 0, 0, 1024, 0},
    {"FNV1A_Delmarth", FNV1A_Delmarth, fnv1a_model::delmarth, 16, 16, 1025,
     8184},
    {"FNV1A_CorvennaTRIAD", FNV1A_CorvennaTRIAD, fnv1a_model::triad, 24, 0, 682,
     0},
    {"FNV1A_CorvennaTRIADii", FNV1A_CorvennaTRIADii, fnv1a_model::triad_ii, 24,
     24, 683, 8188},
};

std::uint32_t run(const ScalarKernel& k, const std::vector<char>& block) {
  return k.run(block.data(), static_cast<std::uint32_t>(block.size()));
}

std::uint32_t model_of(const ScalarKernel& k, const std::vector<char>& block) {
  return k.model(block.data(), block.size(), nullptr);
}

enum class Fill { kRamp, kAllFF, kAbc };

std::vector<char> make_block(Fill fill, std::uint32_t length) {
  switch (fill) {
    case Fill::kRamp:
      return ramp_block(length);
    case Fill::kAllFF:
      return filled_block(length, 0xFF);
    case Fill::kAbc:
      break;
  }
  return {'a', 'b', 'c'};
}

struct CheckValue {
  const char* input;
  Fill fill;
  std::uint32_t length;
  // Per kernel of kKernels, in its order; none where no value is listed.
  std::optional<std::uint32_t> expected[4];
};

// Check values (a ramp block's byte i holds i mod 256). Below 24 bytes the
// TRIAD kernels give FNV1A_Talvane's value.
constexpr auto kNone = std::nullopt;
const CheckValue kCheckValues[] = {
    {"empty", Fill::kRamp, 0, {0x219C1A0F, 0x219C1A0F, 0x219C1A0F, 0x219C1A0F}},
    {"abc", Fill::kAbc, 3, {0xA335276A, 0xA335276A, 0xA335276A, 0xA335276A}},
    {"one byte 0xFF",
     Fill::kAllFF,
     1,
     {0x3B72E2F8, 0x3B72E2F8, 0x3B72E2F8, 0x3B72E2F8}},
    {"two bytes 0xFF 0xFF",
     Fill::kAllFF,
     2,
     {0xC4891D03, 0xC4891D03, 0xC4891D03, 0xC4891D03}},
    {"bytes 0 to 14",
     Fill::kRamp,
     15,
     {0x6D0BA2A5, 0x6D0BA2A5, 0x6D0BA2A5, 0x6D0BA2A5}},
    {"bytes 0 to 15",
     Fill::kRamp,
     16,
     {0x1969B954, 0x51DFBE5F, 0x1969B954, 0x1969B954}},
    {"bytes 0 to 22",
     Fill::kRamp,
     23,
     {0xB7F7274F, 0xEEF0D20E, 0xB7F7274F, 0xB7F7274F}},
    {"23 bytes 0xFF",
     Fill::kAllFF,
     23,
     {0x165CBBFF, 0x8850001F, 0x165CBBFF, 0x165CBBFF}},
    {"bytes 0 to 23", Fill::kRamp, 24, {kNone, kNone, 0x34A4D348, 0x30363BD9}},
    {"bytes 0 to 39",
     Fill::kRamp,
     40,
     {0x9DA46AAC, 0x7BE12C61, 0xF8FA8BEF, 0x05096FC3}},
    {"bytes 0 to 99",
     Fill::kRamp,
     100,
     {0x217FA516, 0x578160AE, 0x513A6801, 0xEE33938B}},
    {"100 bytes 0xFF",
     Fill::kAllFF,
     100,
     {0xB92DF72F, 0x776DD4DD, 0xFA7781E5, 0xBBB1E122}},
    {"bytes 0 to 254",
     Fill::kRamp,
     255,
     {kNone, kNone, 0xFE908445, 0x120BF238}},
    {"1000 bytes i mod 256",
     Fill::kRamp,
     1000,
     {0x4442C2FA, 0x543E3BF8, 0xD8F7724E, 0xDB26242F}},
};

TEST(Fnv1a, CheckValues) {
  static_assert(std::size(kKernels) == std::size(kCheckValues[0].expected));
  for (const auto& c : kCheckValues) {
    const auto block = make_block(c.fill, c.length);
    ASSERT_EQ(block.size(), c.length) << c.input;
    for (std::size_t row = 0; row < std::size(kKernels); ++row) {
      if (!c.expected[row]) continue;
      const auto& k = kKernels[row];
      SCOPED_TRACE(std::string(k.name) + ", " + c.input);
      EXPECT_EQ(run(k, block), *c.expected[row]);
      // The model is held to the same table, so that it is a trustworthy
      // oracle.
      EXPECT_EQ(model_of(k, block), *c.expected[row]);
    }
  }
}

TEST(Fnv1a, WorkedExampleAbc) {
  // Three bytes are the tail alone in every kernel: the 2-byte step, then the
  // 1-byte step.
  const auto block = make_block(Fill::kAbc, 3);
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    Trace t;
    EXPECT_EQ(k.model(block.data(), 3, &t), 0xA335276Au);
    EXPECT_EQ(t.steps, 0u);
    ASSERT_EQ(t.after_tail.size(), 2u);
    EXPECT_EQ(t.after_tail[0].hash32, 0x6446D8FCu);
    EXPECT_EQ(t.after_tail[1].hash32, 0x56AE8479u);
    EXPECT_EQ(t.after_tail[1].hash32B, 0x811C9DC5u);
    EXPECT_EQ(t.h, 0xA335845Fu);
  }
}

TEST(Fnv1a, WorkedExampleTriadOnBytes0To39) {
  const auto block = ramp_block(40);
  Trace t;
  EXPECT_EQ(fnv1a_model::triad(block.data(), 40, &t), 0xF8FA8BEFu);
  ASSERT_EQ(t.after_step.size(), 1u);
  EXPECT_EQ(t.after_step[0].hash32, 0xD9ADC927u);
  EXPECT_EQ(t.after_step[0].hash32B, 0xE1DD4378u);
  EXPECT_EQ(t.after_step[0].hash32C, 0xFE9C0D65u);
  EXPECT_TRUE(t.folded);
  EXPECT_EQ(t.after_fold, 0xBDBBF428u);
  // Remaining length 16: the tail's 16-byte step alone.
  ASSERT_EQ(t.after_tail.size(), 1u);
  EXPECT_EQ(t.after_tail[0].hash32, 0x1611CCA1u);
  EXPECT_EQ(t.after_tail[0].hash32B, 0x15B36568u);
  EXPECT_EQ(t.h, 0xF8FA7315u);
}

TEST(Fnv1a, WorkedExampleTriadIiOnBytes0To39) {
  const auto block = ramp_block(40);
  Trace t;
  EXPECT_EQ(fnv1a_model::triad_ii(block.data(), 40, &t), 0x05096FC3u);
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
}

TEST(Fnv1a, TriadFoldsHash32COnlyWhenTheLoopRan) {
  // 23 bytes: the tail alone (16-, 4-, 2- and 1-byte steps). 24: a step, the
  // fold, no tail. (That the kernel does not fold at 23 shows in its equality
  // with FNV1A_Talvane there.)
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
}

TEST(Fnv1a, LastOddByteIsSignExtended) {
  // One byte and two bytes are the tail's 1-byte and 2-byte steps, which feed
  // hash32 alone: the byte v alone and v followed by 0 give the same value
  // exactly when v, sign-extended, equals v zero-extended, i.e. below 0x80.
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    for (int v = 0; v < 256; ++v) {
      const char byte = static_cast<char>(v);
      EXPECT_EQ(k.run(&byte, 1) == run(k, {byte, 0}), v < 0x80) << "byte " << v;
    }
    // Every value of the last byte, wherever a tail ends in a 1-byte step.
    for (std::uint32_t length :
         {1u, 3u, 7u, 15u, 17u, 23u, 25u, 31u, 41u, 47u}) {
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
    // A sign-extended 0xFFvv would be the 1-byte step's value of vv >= 0x80.
    for (int v = 0x80; v < 256; ++v) {
      const char byte = static_cast<char>(v);
      EXPECT_NE(run(k, {byte, '\xFF'}), k.run(&byte, 1)) << "byte " << v;
    }
    for (std::uint32_t length :
         {2u, 4u, 6u, 12u, 14u, 18u, 20u, 22u, 44u, 46u}) {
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

TEST(Fnv1a, EqualsTalvaneWhereItTakesTheTailAlone) {
  for (const auto& k : kKernels) {
    for (std::uint32_t length = 0; length < k.same_as_talvane_below; ++length) {
      for (std::uint32_t seed = 0; seed < 32; ++seed) {
        const auto block = random_block(length, seed);
        EXPECT_EQ(k.run(block.data(), length),
                  FNV1A_Talvane(block.data(), length))
            << k.name << " length " << length << " seed " << seed;
      }
    }
  }
}

TEST(Fnv1a, StreamsCoincideAtOneStepOfBoth) {
  // There the back offset is 0: in each of the two steps both streams read the
  // same words, so a lane takes in rotl(w, 5) xor w, which ~w leaves as it is.
  // One byte more and the streams part.
  for (const auto& k : kKernels) {
    const std::uint32_t length = k.streams_coincide_at;
    if (length == 0) continue;
    SCOPED_TRACE(k.name);
    Trace t;
    const auto ramp = ramp_block(length);
    k.model(ramp.data(), length, &t);
    EXPECT_EQ(t.back_offset, 0u);
    EXPECT_EQ(t.steps, 2u);
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      const auto block = random_block(length + 1, seed);
      const std::uint32_t same = k.run(block.data(), length);
      const std::uint32_t parted = k.run(block.data(), length + 1);
      for (std::uint32_t word = 0; word < length / 4; ++word) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " word " +
                     std::to_string(word));
        auto changed = block;
        for (std::uint32_t i = 4 * word; i < 4 * word + 4; ++i)
          changed[i] = static_cast<char>(~changed[i]);
        EXPECT_EQ(k.run(changed.data(), length), same);
        EXPECT_NE(k.run(changed.data(), length + 1), parted);
      }
    }
  }
}

TEST(Fnv1a, StepsAndBackOffsetOfTheSixteenKilobyteBlock) {
  const std::vector<char> zeros(0x4000, 0);
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    Trace t;
    k.model(zeros.data(), zeros.size(), &t);
    EXPECT_EQ(t.steps, k.steps_16k);
    if (k.streams_coincide_at != 0) {
      EXPECT_EQ(t.back_offset, k.back_offset_16k);
    }
  }
}

TEST(Fnv1a, EveryByteTakesPart) {
  // Each lane step is a bijection of its input words and every byte reaches a
  // lane, so changing any one byte changes the result: a byte a stream or the
  // tail skipped would not.
  for (const auto& k : kKernels) {
    for (std::uint32_t length = 1; length <= 200; ++length) {
      SCOPED_TRACE(std::string(k.name) + " length " + std::to_string(length));
      const auto block = random_block(length, length + 7);
      const std::uint32_t before = run(k, block);
      for (std::uint32_t i = 0; i < length; ++i) {
        auto changed = block;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_NE(run(k, changed), before) << "byte " << i;
      }
    }
  }
}

}  // namespace
