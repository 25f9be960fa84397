// The comparison of two kernels of one NAME, in-process, over kernels written
// here: where it finds them apart, and the pairs of a list it checks.
#include "agree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// FNV-1a over the bytes from the seed, 8 bytes out.
std::uint64_t reference(const void* data, std::size_t length,
                        std::uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t h = 0xCBF29CE484222325u ^ seed;
  for (std::size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 0x100000001B3u;
  return h;
}
void same(const void* data, std::size_t length, std::uint64_t seed, void* out) {
  const std::uint64_t h = reference(data, length, seed);
  std::memcpy(out, &h, 8);
}
// One bit of the sixth byte flipped past 1,000 bytes.
void past_1000(const void* data, std::size_t length, std::uint64_t seed,
               void* out) {
  same(data, length, seed, out);
  if (length > 1000) static_cast<unsigned char*>(out)[5] ^= 1;
}
// The seed's top bit ignored.
void top_seed_bit(const void* data, std::size_t length, std::uint64_t seed,
                  void* out) {
  same(data, length, seed & ~(std::uint64_t{1} << 63), out);
}
// The byte before the end read as the last one.
void last_byte(const void* data, std::size_t length, std::uint64_t seed,
               void* out) {
  std::vector<unsigned char> copy(
      static_cast<const unsigned char*>(data),
      static_cast<const unsigned char*>(data) + length);
  if (length >= 2) copy[length - 1] = copy[length - 2];
  same(copy.data(), length, seed, out);
}

ListedKernel kernel(const char* label, hashbench_hash_fn fn,
                    std::uint32_t out_bytes = 8,
                    std::uint32_t flags = HASHBENCH_SEEDED) {
  ListedKernel k;
  k.label = label;
  k.name = "h";
  k.full_name = std::string(label) + ":h";
  k.descriptor = {"h", fn, out_bytes, flags, 1, 0};
  return k;
}

std::vector<std::size_t> upto(std::size_t n) {
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i <= n; ++i) lengths.push_back(i);
  return lengths;
}

struct Case {
  const char* what;
  ListedKernel other;
  std::vector<std::size_t> lengths;
  std::vector<std::uint64_t> seeds;
  Difference expected;
};

TEST(Agree, FindsTheFirstCaseThatDiffers) {
  const std::uint64_t top = std::uint64_t{1} << 63;
  const Case cases[] = {
      {"the same hash", kernel("b", same), upto(1100), {0, 1, top}, {}},
      {"past 1,000 bytes, in the sixth byte",
       kernel("b", past_1000),
       upto(1100),
       {0},
       {true, 1001, 0}},
      {"not at the lengths tried", kernel("b", past_1000), upto(1000), {0}, {}},
      {"the seed's top bit",
       kernel("b", top_seed_bit),
       {0, 64},
       {0, 1, top},
       {true, 0, top}},
      {"the last byte, from length 2",
       kernel("b", last_byte),
       {0, 1, 2, 3},
       {0},
       {true, 2, 0}},
      // Without HASHBENCH_SEEDED it is called with seed 0.
      {"an unseeded build", kernel("b", same, 8, 0), {5}, {0, 7}, {true, 5, 7}},
      {"a 4-byte output", kernel("b", same, 4), {0, 1}, {0}, {true, 0, 0}},
  };
  const ListedKernel a = kernel("a", same);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Difference d = first_difference(a, c.other, c.lengths, c.seeds);
    EXPECT_EQ(d.found, c.expected.found);
    EXPECT_EQ(d.length, c.expected.length);
    EXPECT_EQ(d.seed, c.expected.seed);
  }
}

// Every kernel of a group against its first: one that differs marks the
// group; a kernel of no group is -1; the line names the first difference.
TEST(Agree, ChecksEachPairOfAList) {
  ListedKernel solo = kernel("a", same);
  solo.name = "solo";
  solo.full_name = "a:solo";
  const std::vector<ListedKernel> kernels = {
      kernel("a", same), solo, kernel("b", same), kernel("c", past_1000)};
  const PairCheck check = pair_check(kernels);
  EXPECT_EQ(check.agrees, (std::vector<int>{0, -1, 0, 0}));
  EXPECT_EQ(check.first, "a:h and c:h differ at length 1001, seed 0");
  const PairCheck agreeing = pair_check({kernels[0], kernels[1], kernels[2]});
  EXPECT_EQ(agreeing.agrees, (std::vector<int>{1, -1, 1}));
  EXPECT_EQ(agreeing.first, "");
}

TEST(Agree, TheSampleReachesPast1000BytesAnd64KB) {
  const std::vector<std::size_t> lengths = sample_lengths();
  EXPECT_EQ(lengths.front(), 0u);
  EXPECT_EQ(lengths.back(), 65537u);
  EXPECT_GE(lengths.size(), 40u);
  EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end()));
}

}  // namespace
