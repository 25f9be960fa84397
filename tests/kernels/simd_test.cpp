// FNV1A_CorvennaTRIADiiXMM and FNV1A_Suvelle, a row each: check values, the
// thresholds of their vector paths, the bytes that the vector path drops or
// forgets, agreement with FNV1A_CorvennaTRIADii below the thresholds. The
// model at every alignment and the guard pages: contract_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks.h"
#include "kernels.h"
#include "simd_model.h"

namespace {

// Where each kernel leaves FNV1A_CorvennaTRIADii for its vector path.
constexpr std::uint32_t XMM_THRESHOLD = 96;
constexpr std::uint32_t SUVELLE_THRESHOLD = 192;

struct SimdCase {
  std::uint32_t length;
  std::uint32_t xmm;      // FNV1A_CorvennaTRIADiiXMM of ramp_block(length)
  std::uint32_t suvelle;  // FNV1A_Suvelle of ramp_block(length)
};

constexpr SimdCase kRamp[] = {
    {0, 0x219C1A0F, 0x219C1A0F},    {1, 0x4F6AAAAF, 0x4F6AAAAF},
    {23, 0xB7F7274F, 0xB7F7274F},   {24, 0x30363BD9, 0x30363BD9},
    {95, 0xFB2B48A8, 0xFB2B48A8},   {96, 0x74713E4D, 0xBD4BBC7C},
    {100, 0x5C330F9B, 0xEE33938B},  {191, 0x10271B7C, 0xC2D213DF},
    {192, 0x1DA7462C, 0x1E9D3ABF},  {200, 0xE44269CE, 0x544DCA19},
    {1000, 0x480EF153, 0x5CE7E6A3}, {4096, 0x1D922119, 0x4DB817E2},
};

struct SimdKernel {
  const char* name;
  Kernel run;
  // Where it leaves FNV1A_CorvennaTRIADii for its vector path, and the model
  // of that path.
  std::uint32_t threshold;
  std::uint32_t (*model)(const char*, std::uint32_t);
};

const SimdKernel kKernels[] = {
    {"FNV1A_CorvennaTRIADiiXMM", FNV1A_CorvennaTRIADiiXMM, XMM_THRESHOLD,
     model_xmm},
    {"FNV1A_Suvelle", FNV1A_Suvelle, SUVELLE_THRESHOLD, model_suvelle},
};

TEST(Simd, CheckValuesOfTheRampBlock) {
  for (const auto& c : kRamp) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    const auto block = ramp_block(c.length);
    EXPECT_EQ(FNV1A_CorvennaTRIADiiXMM(block.data(), c.length), c.xmm);
    EXPECT_EQ(FNV1A_Suvelle(block.data(), c.length), c.suvelle);
    // The model is the oracle of the tests below: it is held to the same
    // table on its own.
    if (c.length >= XMM_THRESHOLD) {
      EXPECT_EQ(model_xmm(block.data(), c.length), c.xmm);
    }
    if (c.length >= SUVELLE_THRESHOLD) {
      EXPECT_EQ(model_suvelle(block.data(), c.length), c.suvelle);
    }
  }
}

TEST(Simd, ThresholdEdges) {
  // One byte below its threshold a kernel is FNV1A_CorvennaTRIADii; at the
  // threshold it takes the vector path.
  for (const auto& k : kKernels) {
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      SCOPED_TRACE(std::string(k.name) + " seed " + std::to_string(seed));
      const auto block = random_block(k.threshold, seed);
      const char* p = block.data();
      EXPECT_EQ(k.run(p, k.threshold - 1),
                FNV1A_CorvennaTRIADii(p, k.threshold - 1));
      EXPECT_EQ(k.run(p, k.threshold), k.model(p, k.threshold));
    }
  }
}

TEST(Simd, BelowTheThresholdsBothAreTriadii) {
  for (const auto& block : {random_block(SUVELLE_THRESHOLD, 11),
                            filled_block(SUVELLE_THRESHOLD, 0xFF),
                            squares_block(SUVELLE_THRESHOLD)}) {
    for (std::uint32_t length = 0; length < SUVELLE_THRESHOLD; ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      const std::uint32_t scalar = FNV1A_CorvennaTRIADii(block.data(), length);
      if (length < XMM_THRESHOLD) {
        EXPECT_EQ(FNV1A_CorvennaTRIADiiXMM(block.data(), length), scalar);
      }
      EXPECT_EQ(FNV1A_Suvelle(block.data(), length), scalar);
    }
  }
}

TEST(Simd, ZeroBlocksOfTheBenchmark) {
  const std::vector<char> zeros(131072, 0);
  EXPECT_EQ(FNV1A_CorvennaTRIADiiXMM(zeros.data(), 16384), 0xBCC6D128u);
  EXPECT_EQ(FNV1A_Suvelle(zeros.data(), 16384), 0x5481F4B4u);
  // 1366 updates of every accumulator in both kernels, so the same value.
  EXPECT_EQ(FNV1A_CorvennaTRIADiiXMM(zeros.data(), 131072), 0xDF58E04Du);
  EXPECT_EQ(FNV1A_Suvelle(zeros.data(), 131072), 0xDF58E04Du);
}

TEST(Simd, BytesThatShift5DropsOrMul16ForgetsDoNotMatter) {
  // In the 1000-byte ramp block, bytes 11 to 15 are only ever the top of a
  // shifted front block, and byte 10 only the top byte of a high half early on.
  const auto block = ramp_block(1000);
  const std::uint32_t xmm = FNV1A_CorvennaTRIADiiXMM(block.data(), 1000);
  const std::uint32_t suvelle = FNV1A_Suvelle(block.data(), 1000);
  for (std::size_t byte = 10; byte <= 15; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(byte) + " bit " +
                   std::to_string(bit));
      auto changed = block;
      changed[byte] = static_cast<char>(changed[byte] ^ (1 << bit));
      EXPECT_EQ(FNV1A_CorvennaTRIADiiXMM(changed.data(), 1000), xmm);
      EXPECT_EQ(FNV1A_Suvelle(changed.data(), 1000), suvelle);
    }
  }
}

TEST(Simd, HighHalvesForgetLowHalvesDoNot) {
  // 3840 bytes: 41 steps. Byte 18 enters a high half in the first step and is
  // multiplied away by 10^16; byte 16 enters a low half and stays.
  const auto block = ramp_block(3840);
  const std::uint32_t xmm = FNV1A_CorvennaTRIADiiXMM(block.data(), 3840);
  auto changed = block;
  changed[18] = static_cast<char>(changed[18] ^ 1);
  EXPECT_EQ(FNV1A_CorvennaTRIADiiXMM(changed.data(), 3840), xmm);
  changed = block;
  changed[16] = static_cast<char>(changed[16] ^ 1);
  EXPECT_NE(FNV1A_CorvennaTRIADiiXMM(changed.data(), 3840), xmm);
}

}  // namespace
