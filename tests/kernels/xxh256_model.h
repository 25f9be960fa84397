// A plain model of XXH_256 for the tests and the fuzzer: one byte at a time
// where the kernel loads words, loops over the lanes where the kernel is
// unrolled, and the digest as 32 bytes where the kernel works on four words.
// Plain rather than fast; it shares no code with the kernel, only the
// constants, so that a slip in one shows against the other.
#ifndef HASHBENCH_TESTS_XXH256_MODEL_H_
#define HASHBENCH_TESTS_XXH256_MODEL_H_

#include <array>
#include <cstddef>
#include <cstdint>

// The 32-byte digest buffer, byte by byte.
using Digest = std::array<unsigned char, 32>;

// The multiplier and seed factor.
constexpr std::uint64_t MODEL_XXH_MULTIPLIER = 0x9E3779B97F4A7BB9;

// The left-rotation distances of the four lanes.
constexpr unsigned MODEL_ROT[4] = {29, 31, 33, 35};

// The little-endian 64-bit word at p, assembled byte by byte.
inline std::uint64_t model_word(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline std::uint64_t model_rotl(std::uint64_t x, unsigned r) {
  return (x << r) | (x >> (64 - r));
}

// The digest that XXH_256(data, length, d) leaves when d held `before`.
inline Digest model_xxh256(const char* data, std::uint64_t length,
                           const Digest& before) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::uint64_t acc[4];
  for (auto& a : acc) a = length * MODEL_XXH_MULTIPLIER;
  std::uint64_t left = length;

  // 128-byte blocks while more than 192 bytes remain. Lanes count from 0 here:
  // in step s (0 to 3) lane (s+1) mod 4 is multiplied first, then lane s adds
  // its fresh value; the other two rotate and add.
  while (left > 192) {
    for (int s = 0; s < 4; ++s) {
      const int m = (s + 1) % 4;
      std::uint64_t next[4];
      next[m] =
          (model_rotl(acc[m], MODEL_ROT[m]) + model_word(p + 8 * (4 * s + m))) *
          MODEL_XXH_MULTIPLIER;
      for (int j = 0; j < 4; ++j) {
        if (j == m) continue;
        next[j] =
            model_rotl(acc[j], MODEL_ROT[j]) + model_word(p + 8 * (4 * s + j));
        if (j == s) next[j] += next[m];
      }
      for (int j = 0; j < 4; ++j) acc[j] = next[j];
    }
    p += 128;
    left -= 128;
  }

  // 32-byte blocks while more than 32 bytes remain: each lane takes in the one
  // before it ahead of the rotation, and lane 1 finally takes in lane 4.
  while (left > 32) {
    for (int j = 0; j < 4; ++j) {
      const std::uint64_t in = j == 0 ? acc[0] : acc[j] + acc[j - 1];
      acc[j] = (model_rotl(in, MODEL_ROT[j]) + model_word(p + 8 * j)) *
               MODEL_XXH_MULTIPLIER;
    }
    acc[0] += acc[3];
    p += 32;
    left -= 32;
  }

  // The last `left` bytes (0 to 32) over the start of the buffer, then the
  // lanes added to its four words.
  Digest out = before;
  for (std::uint64_t i = 0; i < left; ++i) out[i] = p[i];
  for (int j = 0; j < 4; ++j) {
    std::uint64_t w = model_word(out.data() + 8 * j) + acc[j];
    for (int i = 0; i < 8; ++i, w >>= 8)
      out[8 * j + i] = static_cast<unsigned char>(w & 0xFF);
  }
  return out;
}

#endif  // HASHBENCH_TESTS_XXH256_MODEL_H_
