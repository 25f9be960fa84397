// The kernels' constants, written once: the kernels use them, and so do the
// companion's bound probes, which run the kernels' chains on their own.
#ifndef HASHBENCH_KERNELS_KERNEL_CONSTANTS_H_
#define HASHBENCH_KERNELS_KERNEL_CONSTANTS_H_

#include <cstdint>

// Every 32-bit lane of the FNV1A_ kernels starts at the FNV-1a offset basis.
inline constexpr std::uint32_t OFFSET_BASIS = 0x811C9DC5;
// The lanes' multiplier, taken in place of the FNV prime.
inline constexpr std::uint32_t PRIME = 709607;  // 0xAD3E7

// XXH_256's multiplier, odd and near 2^64 / golden ratio; its seed is
// length * XXH_MULTIPLIER.
inline constexpr std::uint64_t XXH_MULTIPLIER = 0x9E3779B97F4A7BB9;

#endif  // HASHBENCH_KERNELS_KERNEL_CONSTANTS_H_
