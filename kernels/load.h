// Little-endian loads at any alignment, and rotates: the only way the kernels
// read multi-byte values. memcpy keeps the loads free of aliasing and alignment
// traps; the compilers turn each into one plain load.
#ifndef HASHBENCH_KERNELS_LOAD_H_
#define HASHBENCH_KERNELS_LOAD_H_

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the loads assume little-endian");

inline std::uint16_t load_u16(const char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t load_u32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t load_u64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// std::rotl rather than a shift-or: Clang would otherwise turn rotl(x *
// XXH_MULTIPLIER, r) into a second multiply by XXH_MULTIPLIER << r.
inline std::uint32_t rotl32(std::uint32_t x, int r) { return std::rotl(x, r); }

inline std::uint64_t rotl64(std::uint64_t x, int r) { return std::rotl(x, r); }

#endif  // HASHBENCH_KERNELS_LOAD_H_
