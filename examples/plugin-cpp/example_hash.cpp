// An example hashbench plug-in in C++: one seeded 64-bit hash, a function
// template over the width of the words it takes in a step, made two kernels
// (cpp64, eight bytes a step; cpp32, four) by the header's 64-bit adapter.
//
// Each step xors a little-endian word into the 64-bit state, multiplies by an
// odd constant and rotates: for a fixed word a bijection of the state, for a
// fixed state one of the word, so a change to any one word, or to the seed,
// reaches the end. The last bytes short of a word are one more word,
// zero-padded; the length and the seed start the state, and a final
// xorshift-multiply mix spreads it over all 64 bits.
//
// The words are put together from bytes with shifts, not memcpy, so the hash
// is constexpr and its test vectors are static assertions, checked by every
// build; the compilers make one load of the shifts.
#include <hashbench/plugin.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::uint64_t kMultiplier = 0xE02E13F83B5F6C81u;
constexpr std::uint64_t kLength = 0xA235D9AD1925038Du;
constexpr std::uint64_t kFinal = 0x59D36036DF0AECB7u;
constexpr std::uint64_t kStart = 0xC896D5CDBCD332F2u;

constexpr std::uint64_t rotl(std::uint64_t x, unsigned r) noexcept {
  return (x << r) | (x >> (64 - r));
}

// The little-endian word of p[0, n), n at most sizeof(Word), zero-padded.
template <std::unsigned_integral Word>
constexpr Word load(const unsigned char* p, std::size_t n) noexcept {
  Word w = 0;
  for (std::size_t i = 0; i < n; ++i)
    w = static_cast<Word>(w | static_cast<Word>(Word{p[i]} << (8 * i)));
  return w;
}

template <std::unsigned_integral Word>
constexpr std::uint64_t fold(const unsigned char* p, std::size_t length,
                             std::uint64_t seed) noexcept {
  constexpr std::size_t kWord = sizeof(Word);
  std::uint64_t h =
      seed ^ kStart ^ (static_cast<std::uint64_t>(length) * kLength);
  std::size_t n = length;
  for (; n >= kWord; n -= kWord, p += kWord)
    h = rotl((h ^ load<Word>(p, kWord)) * kMultiplier, 27);
  if (n != 0) h = rotl((h ^ load<Word>(p, n)) * kMultiplier, 27);
  h ^= h >> 31;
  h *= kFinal;
  h ^= h >> 29;
  h *= kMultiplier;
  return h ^ (h >> 32);
}

// The plug-in interface's form, for HASHBENCH_ADAPT_64. noexcept: nothing
// thrown in here can cross into the host, which would end instead.
template <std::unsigned_integral Word>
std::uint64_t hash(const void* data, std::size_t length,
                   std::uint64_t seed) noexcept {
  return fold<Word>(static_cast<const unsigned char*>(data), length, seed);
}

// Test vectors, worked out apart from this code (the steps above transcribed
// into Python's big integers).
constexpr std::array<unsigned char, 11> kText = {'h', 'a', 's', 'h', 'b', 'e',
                                                 'n', 'c', 'h', '+', '+'};
static_assert(fold<std::uint64_t>(kText.data(), 0, 0) == 0x50C38BC08A0609FFu);
static_assert(fold<std::uint64_t>(kText.data(), kText.size(), 7) ==
              0xE24F5DBCDE5D5D24u);
static_assert(fold<std::uint32_t>(kText.data(), kText.size(), 7) ==
              0x9740E2657A06E3E7u);

HASHBENCH_ADAPT_64(cpp64_kernel, hash<std::uint64_t>)
HASHBENCH_ADAPT_64(cpp32_kernel, hash<std::uint32_t>)

constexpr hashbench_kernel kKernels[] = {
    {"cpp64", cpp64_kernel, 8, HASHBENCH_SEEDED, 1, 0},
    {"cpp32", cpp32_kernel, 8, HASHBENCH_SEEDED, 1, 0},
};

constexpr hashbench_plugin kPlugin = {HASHBENCH_PLUGIN_ABI,
                                      sizeof(hashbench_plugin),
                                      sizeof(hashbench_kernel),
                                      0,
                                      "cpp",
                                      "1.0",
                                      HASHBENCH_PLUGIN_PROVENANCE,
                                      nullptr,
                                      std::size(kKernels),
                                      kKernels};

}  // namespace

extern "C" HASHBENCH_PLUGIN_EXPORT const hashbench_plugin*
hashbench_plugin_entry(void) {
  return &kPlugin;
}
