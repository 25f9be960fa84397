// The ten kernels behind the plug-in interface. The nine of the standard form
// go through the 32-bit adapter (out_bytes 4); XXH_256 through its own, which
// hands it `out` as its digest (out_bytes 32), so it keeps the bytes of `out`
// that it does not overwrite, as it keeps its digest's. None takes a seed. The
// kernels whose step fetches (the kernel table's Action) are read loops.
#include "builtin.h"

#include <array>
#include <utility>

#include "kernel_table.h"

namespace {

template <std::size_t I>
void call_kernel(const void* data, std::size_t length, std::uint64_t /*seed*/,
                 void* out) {
  constexpr KernelDef def = KERNEL_TABLE[I];
  if constexpr (writes_digest(def)) {
    digest_of(def)(static_cast<const char*>(data), length, out);
  } else {
    hashbench_adapt_u32(kernel_of(def), data, length, out);
  }
}

template <std::size_t... I>
constexpr std::array<hashbench_kernel, KERNEL_COUNT> describe(
    std::index_sequence<I...>) {
  return {
      {{KERNEL_TABLE[I].name, &call_kernel<I>,
        writes_digest(KERNEL_TABLE[I]) ? 32u : 4u,
        KERNEL_TABLE[I].action == Action::kFetches ? HASHBENCH_READ_LOOP : 0u,
        1u, 0u}...}};
}

constexpr std::array<hashbench_kernel, KERNEL_COUNT> kKernels =
    describe(std::make_index_sequence<KERNEL_COUNT>{});

int init() {
  build_crc_tables();
  return 0;
}

constexpr hashbench_plugin kPlugin = {HASHBENCH_PLUGIN_ABI,
                                      sizeof(hashbench_plugin),
                                      sizeof(hashbench_kernel),
                                      0,
                                      "builtin",
                                      "1.0.0",
                                      "built with hashbench",
                                      &init,
                                      KERNEL_COUNT,
                                      kKernels.data()};

}  // namespace

const hashbench_plugin* builtin_plugin() { return &kPlugin; }
