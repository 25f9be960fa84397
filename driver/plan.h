// The run plan: the four blocks and the ten kernels, in the order they are
// measured. The run sequence walks these tables; nothing else decides what a
// cell is given. To change what a run measures, change these tables (and the
// kernel table they draw on, kernels/kernel_table.h).
#ifndef HASHBENCH_DRIVER_PLAN_H_
#define HASHBENCH_DRIVER_PLAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "kernel_table.h"
#include "kernels.h"

// One block size: what every cell of it passes and what the report prints.
// The printed figures are constants of the plan, not worked out from the
// length; every row moves 2^36 bytes (length x calls).
struct Block {
  std::uint32_t length;  // bytes given to every call
  std::uint32_t calls;   // calls per cell
  int figure;            // the block figure of the report lines ...
  const char* unit;      // ... and its unit, "MB" or "KB"
  // printf format of the block's header line; its arguments are the block
  // figure and the GB a cell moves (which only the first header prints)
  const char* header;
};

inline constexpr Block BLOCKS[] = {
    {0x4000000, 1024, 64, "MB",
     "\nFetching/Hashing a %dMB block 1024 times i.e. %dGB ...\n"},
    {0x200000, 32768, 2, "MB",
     "\nFetching/Hashing a %dMB block 32*1024 times ...\n"},
    {0x20000, 524288, 128, "KB",
     "\nFetching/Hashing a %dKB block 512*1024 times ...\n"},
    {0x4000, 4194304, 16, "KB",
     "\nFetching/Hashing a %dKB block 4*1024*1024 times ...\n"},
};
inline constexpr std::size_t BLOCK_COUNT = std::size(BLOCKS);

// Which cell times a kernel: the standard one with the result sink, or the
// XXH_256 one with the digest buffer.
enum class Cell { kStandard, kDigest };

// One kernel of every block, as the report needs it. `kernel` is the standard
// cell's kernel (null for the digest cell, which calls XXH_256); the cell takes
// it as a template argument, so each call stays direct.
struct KernelEntry {
  const char* label;
  const char* verb;  // "fetched" for the read loops, "hashed" for the hashes
  Cell cell;
  Kernel kernel;
};

// The kernel table's entry K as the report needs it: the read loops are
// "fetched", the hashes "hashed"; the kernel with a digest has the digest cell.
constexpr KernelEntry plan_entry(const KernelDef& def) {
  const bool read_loop = std::string_view(def.name).starts_with("BURST_Read_");
  return {def.name, read_loop ? "fetched" : "hashed",
          writes_digest(def) ? Cell::kDigest : Cell::kStandard, kernel_of(def)};
}

template <std::size_t... K>
constexpr auto plan_entries(std::index_sequence<K...> /*order*/) {
  return std::array<KernelEntry, sizeof...(K)>{plan_entry(KERNEL_TABLE[K])...};
}

inline constexpr std::array<KernelEntry, KERNEL_COUNT> KERNELS =
    plan_entries(std::make_index_sequence<KERNEL_COUNT>());

#endif  // HASHBENCH_DRIVER_PLAN_H_
