// XXH_256: check values from a zero digest, what the digest keeps between
// calls and what it takes from the input's tail, and no write outside the
// digest. The model at every alignment and the guard pages: contract_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "blocks.h"
#include "guard_page.h"
#include "kernels.h"
#include "xxh256_model.h"

namespace {

// The digest after one call of the kernel on a buffer that held `start`.
Digest hashed(const char* p, std::uint64_t length, Digest start) {
  XXH_256(p, length, start.data());
  return start;
}

std::uint64_t word(const Digest& d, int j) {
  return model_word(d.data() + 8 * j);
}

// 32 bytes from a fixed seed, as a starting digest.
Digest random_digest(std::uint32_t seed) {
  const auto bytes = random_block(32, seed);
  Digest d;
  std::memcpy(d.data(), bytes.data(), d.size());
  return d;
}

// The bytes of the tail: the length itself up to 32, else 1 to 32 by length
// mod 32.
std::uint64_t tail_length(std::uint64_t length) {
  return length <= 32 ? length : (length - 1) % 32 + 1;
}

struct CheckValue {
  std::uint64_t length;
  bool zeros;  // a block of zero bytes; otherwise byte i holds i mod 256
  std::uint64_t o[4];
};

constexpr CheckValue kCheckValues[] = {
    {31,
     false,
     {0x2FBDC27A6D06FC67, 0x37C5CA82750F046F, 0x3FCDD28A7D170C77,
      0x28D5DA92851F147F}},
    {32,
     false,
     {0xCDF53C33EC517820, 0xD5FD443BF4598028, 0xDE054C43FC618830,
      0xE60D544C04699038}},
    {33,
     false,
     {0x3DA7A0E10ADD9525, 0x47863996BAB6794F, 0x3482F945A222F190,
      0x5966814BE08F3210}},
    {100,
     false,
     {0x87873E9F5253D192, 0x5DDCD87DF327DD18, 0x5EA0516ADB4E07E8,
      0x8BDEF52D53FAF89E}},
    {192,
     false,
     {0xEBB7E0E9CE50CB7B, 0x33B9D274B840EFD1, 0x0DA49161BCFA73C1,
      0x6C322923C14C810A}},
    {193,
     false,
     {0x1E889CD4C333DC7A, 0x2099A32AEC0E0581, 0x9BE265AE80612FE7,
      0xC8A02E081E9E2449}},
    {200,
     false,
     {0xC7EEF176175DC243, 0xA3F3A032FFC350A5, 0xBB881920DBD7DA2C,
      0xC707F4905DD7C0F5}},
    {256,
     false,
     {0x7494F2FAC61A65AA, 0xCD8EF36B4338C208, 0x9CD886E9D88CA2BC,
      0xEB5A7A08B3EC285C}},
    {1000,
     false,
     {0x94EEB8438F9F9CD9, 0xD9036B52AF8B0EA0, 0x8FEF7DB1538BB42C,
      0xB94BF4AF5289A57E}},
    {16384,
     true,
     {0xF187E6CAA52C8E4C, 0x90D91A9A61F93E06, 0x74069EA414F9777C,
      0xB32205AA6215376B}},
    {131072,
     true,
     {0x0C334C93EB559E0C, 0xB0E73D11C94BBB4D, 0x430F90BDEC66D3D7,
      0x0F694381D41E1A2D}},
};

TEST(Xxh256, CheckValuesFromAZeroDigest) {
  for (const auto& c : kCheckValues) {
    SCOPED_TRACE("length " + std::to_string(c.length) +
                 (c.zeros ? " zeros" : ""));
    const auto block =
        c.zeros ? filled_block(c.length, 0) : ramp_block(c.length);
    const Digest d = hashed(block.data(), c.length, Digest{});
    for (int j = 0; j < 4; ++j) EXPECT_EQ(word(d, j), c.o[j]) << "O" << j;
    EXPECT_EQ(d, model_xxh256(block.data(), c.length, Digest{}));
  }
}

TEST(Xxh256, LengthZeroLeavesTheDigestUnchanged) {
  const Digest start = random_digest(3);
  // The block's end is the guard page: a read of any byte would crash.
  const char* p = guarded_copy(nullptr, 0, Guard::kAfter);
  EXPECT_EQ(hashed(p, 0, start), start);
  EXPECT_EQ(hashed(nullptr, 0, start), start);
}

TEST(Xxh256, ShortInputsAreTheBytesPlusTheSeed) {
  // Up to 32 bytes no step runs: every lane is still length * XXH_MULTIPLIER.
  const auto block = ramp_block(32);
  for (std::uint64_t length = 0; length <= 32; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    Digest expected{};
    std::memcpy(expected.data(), block.data(), length);
    const Digest d = hashed(block.data(), length, Digest{});
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(word(d, j), word(expected, j) + length * MODEL_XXH_MULTIPLIER);
  }
}

TEST(Xxh256, ByteThirtyOneKeepsItsOldValueAtLength31) {
  const auto block = ramp_block(31);
  Digest start{};
  start[31] = 0xA5;
  const Digest from_zero = hashed(block.data(), 31, Digest{});
  const Digest d = hashed(block.data(), 31, start);
  EXPECT_EQ(word(d, 3), word(from_zero, 3) + (std::uint64_t{0xA5} << 56));
  for (int j = 0; j < 3; ++j) EXPECT_EQ(word(d, j), word(from_zero, j));
}

TEST(Xxh256, TwoCallsOnEightBytes) {
  const auto block = ramp_block(8);
  Digest d{};
  XXH_256(block.data(), 8, d.data());
  EXPECT_EQ(word(d, 0), 0xF8C1D2CFFD55DEC8u);
  for (int j = 1; j < 4; ++j) EXPECT_EQ(word(d, j), 0xF1BBCDCBFA53DDC8u);
  // Bytes 8 to 31 are beyond the copy: they gather the lanes of both calls.
  XXH_256(block.data(), 8, d.data());
  EXPECT_EQ(word(d, 0), 0xF8C1D2CFFD55DEC8u);
  for (int j = 1; j < 4; ++j) EXPECT_EQ(word(d, j), 0xE3779B97F4A7BB90u);
}

TEST(Xxh256, OldDigestBytesCountOnlyBeyondTheTail) {
  // The digest is the old buffer with its first r bytes replaced, plus the
  // lanes; so against a zero start it differs by exactly the old bytes r to 31.
  for (std::uint64_t length :
       {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 64u, 65u, 191u, 192u, 193u, 224u,
        225u, 320u, 321u, 1000u, 1023u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const auto block = random_block(length, 11);
    const Digest start = random_digest(static_cast<std::uint32_t>(length));
    Digest beyond = start;
    std::memset(beyond.data(), 0, tail_length(length));
    const Digest from_zero = hashed(block.data(), length, Digest{});
    const Digest d = hashed(block.data(), length, start);
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(word(d, j) - word(from_zero, j), word(beyond, j));
  }
}

TEST(Xxh256, WritesTheDigestAndNothingAroundIt) {
  constexpr unsigned char kCanary = 0xC5;
  for (std::uint64_t length : {0u, 5u, 31u, 32u, 33u, 193u, 1000u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const auto block = random_block(length, 5);
    const Digest start = random_digest(9);
    unsigned char area[64];
    std::memset(area, kCanary, sizeof area);
    std::memcpy(area + 16, start.data(), 32);
    XXH_256(block.data(), length, area + 16);
    Digest d;
    std::memcpy(d.data(), area + 16, 32);
    EXPECT_EQ(d, model_xxh256(block.data(), length, start));
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(area[i], kCanary) << "byte " << i - 16;
      EXPECT_EQ(area[48 + i], kCanary) << "byte " << 32 + i;
    }
  }
}

TEST(Xxh256, DigestFlushAgainstAGuardPage) {
  // The fixture's block is writable memory next to an inaccessible page, so a
  // write one byte outside the digest crashes. The input stays on the heap.
  for (Guard side : {Guard::kAfter, Guard::kBefore}) {
    for (std::uint64_t length : {0u, 17u, 32u, 33u, 200u, 1000u}) {
      SCOPED_TRACE("length " + std::to_string(length) +
                   (side == Guard::kAfter ? " after" : " before"));
      const auto block = random_block(length, 6);
      const Digest start = random_digest(8);
      char* digest = const_cast<char*>(
          guarded_copy(reinterpret_cast<const char*>(start.data()), 32, side));
      XXH_256(block.data(), length, digest);
      Digest d;
      std::memcpy(d.data(), digest, 32);
      EXPECT_EQ(d, model_xxh256(block.data(), length, start));
    }
  }
}

TEST(Xxh256, DriverBlocksGiveTheSameDigestEveryCall) {
  // The driver passes each call the digest of the one before.
  const std::vector<char> zeros(0x200000, 0);
  for (std::uint64_t length : {0x4000u, 0x20000u, 0x200000u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Digest once = hashed(zeros.data(), length, random_digest(1));
    EXPECT_EQ(hashed(zeros.data(), length, once), once);
  }
}

}  // namespace
