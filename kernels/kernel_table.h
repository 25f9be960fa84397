// The ten kernels in the program's order, by name, each with its function.
// Every list of the kernels (the run plan, the companion, the probes, the
// tools) takes its names and order from here.
#pragma once

#include <cstdint>

#include "kernels.h"

// The hashes and read loops that return a 32-bit value...
using Kernel32 = std::uint32_t (*)(const char* p, std::uint32_t length);
// ...and XXH_256, which writes its 32-byte digest.
using KernelDigest = void (*)(const char* p, std::uint64_t length,
                              void* digest);

struct KernelDef {
  const char* name;
  Kernel32 fn32;
  KernelDigest digest;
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
