// The test blocks that the kernels' check values are given for, and placement
// of a block at a chosen alignment.
#ifndef HASHBENCH_TESTS_BLOCKS_H_
#define HASHBENCH_TESTS_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Byte i holds i mod 256.
inline std::vector<char> ramp_block(std::size_t length) {
  std::vector<char> v(length);
  for (std::size_t i = 0; i < length; ++i) v[i] = static_cast<char>(i & 0xFF);
  return v;
}

// Byte i holds i * i mod 256.
inline std::vector<char> squares_block(std::size_t length) {
  std::vector<char> v(length);
  for (std::size_t i = 0; i < length; ++i)
    v[i] = static_cast<char>((i * i) & 0xFF);
  return v;
}

inline std::vector<char> filled_block(std::size_t length, unsigned char value) {
  return std::vector<char>(length, static_cast<char>(value));
}

// Bytes from a fixed seed, the same on every run.
inline std::vector<char> random_block(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<char> v(length);
  for (auto& c : v) c = static_cast<char>(rng() & 0xFF);
  return v;
}

// Copies `data` into `storage` so that the copy's address is `align` more than
// a multiple of 64, and returns the copy.
inline const char* copy_at_alignment(std::vector<char>& storage,
                                     const std::vector<char>& data,
                                     unsigned align) {
  storage.assign(data.size() + 128, 0);
  char* base = storage.data();
  const auto misalign = reinterpret_cast<std::uintptr_t>(base) % 64;
  char* p = base + (64 - misalign) % 64 + align % 64;
  if (!data.empty()) std::memcpy(p, data.data(), data.size());
  return p;
}

#endif  // HASHBENCH_TESTS_BLOCKS_H_
