// The run sequence and the memory pool every kernel call reads.
#ifndef HASHBENCH_DRIVER_RUN_H_
#define HASHBENCH_DRIVER_RUN_H_

#include <cstddef>
#include <cstdint>

// One allocation of 512 MiB and 162 bytes: room for a 64-byte-aligned start and
// more.
inline constexpr std::size_t POOL_BYTES = 0x200000A2;
// The first 256 MiB from the pool start are zeroed; every block lies inside
// them.
inline constexpr std::size_t ZEROED_BYTES = 0x10000000;

// The C library's malloc(), which the pool comes from.
void* allocate_pool(std::size_t bytes);
// What the run sequence allocates the pool with: allocate_pool unless a test
// hands out memory of its own (filled with a pattern, or none at all).
extern void* (*pool_allocator)(std::size_t bytes);

// The smallest multiple of 64 strictly above `allocation`.
std::uintptr_t pool_start_for(std::uintptr_t allocation);

// The whole run: preamble, pool, CRC tables, calibration, the forty cells.
// Returns the exit status (always 1).
int run_benchmark();

#endif  // HASHBENCH_DRIVER_RUN_H_
