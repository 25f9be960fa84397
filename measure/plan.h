// The run plan, shared by hashbench and hashbench_cores: the four blocks and
// the ten kernels, in the order they are measured. It lives apart from either
// program so that both take their blocks' names and lengths from one place.
// To change what a run measures, change these tables (and the kernel table
// they draw on, kernels/kernel_table.h).
#ifndef HASHBENCH_MEASURE_PLAN_H_
#define HASHBENCH_MEASURE_PLAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kernel_table.h"

// One block size: what every cell of it passes and what the report prints.
// Every row moves 2^36 bytes (length x calls).
struct Block {
  std::uint32_t length;  // bytes given to every call
  std::uint32_t calls;   // calls per cell
  int figure;            // the name's number ("64" of "64MB")
  const char* name;      // "16KB" ... "64MB", as the report and options say
};

// The block named `name` ("<figure>KB" or "<figure>MB"), of that many bytes.
constexpr Block block_of(const char* name, std::uint32_t calls) {
  const std::string_view text = name;
  int figure = 0;
  std::size_t at = 0;
  for (; at < text.length() && text[at] >= '0' && text[at] <= '9'; ++at)
    figure = figure * 10 + (text[at] - '0');
  const std::string_view unit = text.substr(at);
  const unsigned shift = unit == "MB" ? 20 : unit == "KB" ? 10 : 32;
  return {static_cast<std::uint32_t>(figure) << shift, calls, figure, name};
}

inline constexpr Block BLOCKS[] = {
    block_of("64MB", 1024),
    block_of("2MB", 32768),
    block_of("128KB", 524288),
    block_of("16KB", 4194304),
};
inline constexpr std::size_t BLOCK_COUNT = std::extent_v<decltype(BLOCKS)>;

// The position of the block named `name` in BLOCKS, or BLOCK_COUNT if no
// block has it.
constexpr std::size_t block_index(std::string_view name) {
  for (std::size_t b = 0; b < BLOCK_COUNT; ++b)
    if (name == BLOCKS[b].name) return b;
  return BLOCK_COUNT;
}

// The block named `name`, at compile time: a name of no block does not
// compile.
consteval const Block& block_named(std::string_view name) {
  return BLOCKS[block_index(name)];
}

static_assert(
    [] {
      for (const Block& block : BLOCKS)
        if (std::uint64_t{block.length} * block.calls != std::uint64_t{1} << 36)
          return false;
      return true;
    }(),
    "every block moves 2^36 bytes");

// One kernel of every block, as the report needs it.
struct KernelEntry {
  const char* label;
  const char* verb;  // "fetched" for the read loops, "hashed" for the hashes
};

// The kernel table's entry as the report needs it: what a step does to the
// data gives the verb.
constexpr KernelEntry plan_entry(const KernelDef& def) {
  return {def.name, def.action == Action::kFetches ? "fetched" : "hashed"};
}

template <std::size_t... K>
constexpr auto plan_entries(std::index_sequence<K...> /*order*/) {
  return std::array<KernelEntry, sizeof...(K)>{plan_entry(KERNEL_TABLE[K])...};
}

inline constexpr std::array<KernelEntry, KERNEL_COUNT> KERNELS =
    plan_entries(std::make_index_sequence<KERNEL_COUNT>());

#endif  // HASHBENCH_MEASURE_PLAN_H_
