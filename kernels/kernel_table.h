// The kernels, named as the report names them, in the order every block
// measures them. Everything that lists the kernels (the run plan, the
// companion, the probes, the tools) takes names and order from here.
#ifndef HASHBENCH_KERNELS_KERNEL_TABLE_H_
#define HASHBENCH_KERNELS_KERNEL_TABLE_H_

#include <cstddef>
#include <iterator>
#include <string_view>
#include <variant>

#include "kernels.h"

// What a kernel's step does to the data: a read loop fetches it, a hash hashes
// it. The report says "fetched" or "hashed" after it.
enum class Action { kFetches, kHashes };

// One kernel: its name, what it does to the data, and its function, in one of
// the two forms of kernels.h. XXH_256 writes a digest instead of returning a
// result; every other kernel has the standard form.
struct KernelDef {
  const char* name;
  Action action;
  std::variant<Kernel, DigestKernel> function;
};

inline constexpr KernelDef KERNEL_TABLE[] = {
    {"BURST_Read_4DWORDS", Action::kFetches, BURST_Read_4DWORDS},
    {"BURST_Read_8DWORDSi", Action::kFetches, BURST_Read_8DWORDSi},
    {"XXH_256", Action::kHashes, XXH_256},
    {"FNV1A_Suvelle", Action::kHashes, FNV1A_Suvelle},
    {"FNV1A_CorvennaTRIADiiXMM", Action::kHashes, FNV1A_CorvennaTRIADiiXMM},
    {"FNV1A_CorvennaTRIADii", Action::kHashes, FNV1A_CorvennaTRIADii},
    {"FNV1A_CorvennaTRIAD", Action::kHashes, FNV1A_CorvennaTRIAD},
    {"FNV1A_Talvane", Action::kHashes, FNV1A_Talvane},
    {"FNV1A_Delmarth", Action::kHashes, FNV1A_Delmarth},
    {"CRC32_SlicingBy8K2", Action::kHashes, CRC32_SlicingBy8K2},
};
inline constexpr std::size_t KERNEL_COUNT = std::size(KERNEL_TABLE);

// Whether the kernel has XXH_256's form, with a digest.
constexpr bool writes_digest(const KernelDef& def) {
  return std::holds_alternative<DigestKernel>(def.function);
}

// The kernel's function in the standard form, or null if it writes a digest.
// (Its form is asked rather than the pointer compared with null: a sanitizer
// build cannot compare a function's address with null at compile time.)
constexpr Kernel kernel_of(const KernelDef& def) {
  return writes_digest(def) ? nullptr : std::get<Kernel>(def.function);
}

// The kernel's function in XXH_256's form, or null if it has the standard one.
constexpr DigestKernel digest_of(const KernelDef& def) {
  return writes_digest(def) ? std::get<DigestKernel>(def.function) : nullptr;
}

// The position of `name` in the table, or KERNEL_COUNT if no kernel has it. A
// list kept apart from the table (a macro-made one, say) checks itself with
// this in a static_assert.
constexpr std::size_t kernel_index(std::string_view name) {
  for (std::size_t k = 0; k < KERNEL_COUNT; ++k)
    if (name == KERNEL_TABLE[k].name) return k;
  return KERNEL_COUNT;
}

#endif  // HASHBENCH_KERNELS_KERNEL_TABLE_H_
