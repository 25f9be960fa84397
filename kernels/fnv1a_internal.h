// Constants shared by the FNV1A_ kernels (and the burst-read kernels' start value).
#ifndef HASHBENCH_KERNELS_FNV1A_INTERNAL_H_
#define HASHBENCH_KERNELS_FNV1A_INTERNAL_H_

#include <cstdint>

// Every 32-bit lane starts at the FNV-1a offset basis.
inline constexpr std::uint32_t OFFSET_BASIS = 0x811C9DC5;
// The lanes' multiplier, taken in place of the FNV prime.
inline constexpr std::uint32_t PRIME = 709607;  // 0xAD3E7

#endif  // HASHBENCH_KERNELS_FNV1A_INTERNAL_H_
