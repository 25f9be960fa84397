// The shared measurement compiled on its own, under the conversion warnings
// the program's code is held to: every cell of the kernel table and the plug-in
// kernels' cell over the plainest state, and the plan. Nothing links it; a
// build that compiles it has checked that measure/ needs nothing of either
// program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "cell.h"
#include "plan.h"

namespace {

struct PlainState {
  std::uint64_t start_clock;
  std::uint64_t end_clock;
  std::uint32_t iteration_counter;
  std::uint32_t result_sink;
  const char* block;
  unsigned char digest_bytes[32];
  PointerKernel kernel;
  const char* data() const { return block; }
  unsigned char* digest() { return digest_bytes; }
  static std::uint64_t now() { return 0; }
};

static_assert(CellState<PlainState> && DigestCellState<PlainState>);

using PlainCell = void (*)(PlainState&, std::uint32_t, std::uint32_t);

template <std::size_t... K>
constexpr auto plain_cells(std::index_sequence<K...> /*order*/) {
  return std::array<PlainCell, sizeof...(K)>{&time_cell<K, PlainState>...};
}

// The cell of a plug-in kernel, instantiated.
[[maybe_unused]] void pointer_cell(PlainState& state, std::uint32_t length,
                                   std::uint32_t calls) {
  time_pointer_calls(state, state.kernel, state.digest_bytes, length, calls);
}
static_assert(plain_cells(std::make_index_sequence<KERNEL_COUNT>()).size() ==
              KERNEL_COUNT);
static_assert(block_named("16KB").length == 0x4000 &&
              block_named("64MB").length == 0x4000000);

}  // namespace
