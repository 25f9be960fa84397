// The kernels of the standard form by name, for the files of stand-in kernels
// (standin_kernels.cpp, cores_standins.cpp), which define functions of the
// kernels' names and so cannot take them from the kernel table. The table
// holds this list to itself: each name must be one of its kernels, and the
// list must hold all of them but XXH_256, whose stand-in each file writes
// apart, in the table's order.
#ifndef HASHBENCH_TESTS_STANDIN_NAMES_H_
#define HASHBENCH_TESTS_STANDIN_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel_table.h"

// X(name) for each kernel of the standard form.
#define FOR_EACH_STANDARD_KERNEL(X) \
  X(BURST_Read_4DWORDS)             \
  X(BURST_Read_8DWORDSi)            \
  X(FNV1A_Suvelle)                  \
  X(FNV1A_CorvennaTRIADiiXMM)       \
  X(FNV1A_CorvennaTRIADii)          \
  X(FNV1A_CorvennaTRIAD)            \
  X(FNV1A_Talvane)                  \
  X(FNV1A_Delmarth)                 \
  X(CRC32_SlicingBy8K2)

// The stand-in of the kernel `name`: it hands its own label over, one literal
// per kernel, to the `record(label, p, length)` of the file that expands it.
#define STANDIN_KERNEL(name)                                \
  std::uint32_t name(const char* p, std::uint32_t length) { \
    static const char label[] = #name;                      \
    return record(label, p, length);                        \
  }

namespace standin_names {

#define HASHBENCH_STANDIN_NAME(name) #name,
inline constexpr std::string_view STANDARD[] = {
    FOR_EACH_STANDARD_KERNEL(HASHBENCH_STANDIN_NAME)};
#undef HASHBENCH_STANDIN_NAME

// Whether STANDARD is the table's kernels of the standard form, in order.
constexpr bool is_the_table() {
  std::size_t next = 0;
  for (const KernelDef& def : KERNEL_TABLE) {
    if (writes_digest(def)) continue;
    if (next == std::size(STANDARD) || STANDARD[next] != def.name) return false;
    ++next;
  }
  return next == std::size(STANDARD);
}
static_assert(
    is_the_table(),
    "FOR_EACH_STANDARD_KERNEL must list the kernel table's kernels of "
    "the standard form, in its order");
static_assert(kernel_index("XXH_256") < KERNEL_COUNT &&
              writes_digest(KERNEL_TABLE[kernel_index("XXH_256")]));

}  // namespace standin_names

#endif  // HASHBENCH_TESTS_STANDIN_NAMES_H_
