// The ten kernels, named as the report names them, in the order every block
// measures them. Everything that lists the kernels (the run plan, the
// companion, the probes, the tools) takes names and order from here.
#ifndef HASHBENCH_KERNELS_KERNEL_TABLE_H_
#define HASHBENCH_KERNELS_KERNEL_TABLE_H_

#include <cstddef>
#include <iterator>
#include <string_view>

#include "kernels.h"

// One kernel: its name and its function. XXH_256 writes a digest instead of
// returning a result, so its entry has `digest` set and `kernel` null; every
// other entry has `kernel` set and `digest` null.
struct KernelDef {
  const char* name;
  Kernel kernel;
  DigestKernel digest;
};

inline constexpr KernelDef KERNEL_TABLE[] = {
    {"BURST_Read_4DWORDS", BURST_Read_4DWORDS, nullptr},
    {"BURST_Read_8DWORDSi", BURST_Read_8DWORDSi, nullptr},
    {"XXH_256", nullptr, XXH_256},
    {"FNV1A_Suvelle", FNV1A_Suvelle, nullptr},
    {"FNV1A_CorvennaTRIADiiXMM", FNV1A_CorvennaTRIADiiXMM, nullptr},
    {"FNV1A_CorvennaTRIADii", FNV1A_CorvennaTRIADii, nullptr},
    {"FNV1A_CorvennaTRIAD", FNV1A_CorvennaTRIAD, nullptr},
    {"FNV1A_Talvane", FNV1A_Talvane, nullptr},
    {"FNV1A_Delmarth", FNV1A_Delmarth, nullptr},
    {"CRC32_SlicingBy8K2", CRC32_SlicingBy8K2, nullptr},
};
inline constexpr std::size_t KERNEL_COUNT = std::size(KERNEL_TABLE);

// The position of `name` in the table, or KERNEL_COUNT if no kernel has it. A
// list kept apart from the table (a macro-made one, say) checks itself with
// this in a static_assert.
constexpr std::size_t kernel_index(std::string_view name) {
  for (std::size_t k = 0; k < KERNEL_COUNT; ++k)
    if (name == KERNEL_TABLE[k].name) return k;
  return KERNEL_COUNT;
}

#endif  // HASHBENCH_KERNELS_KERNEL_TABLE_H_
