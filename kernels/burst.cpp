// Burst-read kernels: how fast a block can be fetched when almost nothing is
// computed.
//
// Both loops fetch the block with plain 32-bit loads and hash nothing, so their
// result depends on the last step alone. An optimiser would gladly delete every
// earlier step; keep_loaded() after each step makes the four words live there,
// so every load of every step stays in the code (scalar 32-bit loads, no vector
// loads, no prefetch).
//
// BURST_Read_8DWORDSi walks two streams at once: a front stream from the first
// byte and a back stream that ends exactly at the block's last byte, so every
// step fetches from two addresses about half a block apart. The step count is
// one more than the whole 32-byte units, so the streams meet in the middle and
// overlap by 1 to 32 bytes.
#include <cstdint>

#include "fnv1a_internal.h"
#include "kernels.h"
#include "load.h"

namespace {

// An empty asm that claims to read the four words: the compiler must have
// loaded them.
inline void keep_loaded(std::uint32_t x0, std::uint32_t x1, std::uint32_t x2,
                        std::uint32_t x3) {
  asm volatile("" : : "r"(x0), "r"(x1), "r"(x2), "r"(x3));
}

}  // namespace

std::uint32_t BURST_Read_4DWORDS(const char* p, std::uint32_t length) {
  std::uint32_t x0 = OFFSET_BASIS, x1 = OFFSET_BASIS, x2 = OFFSET_BASIS,
                x3 = OFFSET_BASIS;
  // The loop ends on the pointer, at the end of the last whole 16-byte group:
  // a step is its four loads, the advance and the fused compare and branch,
  // six operations, which the core dispatches in one cycle. Clang also counted
  // the length down, which made seven and two cycles a step where the loads
  // need 1.33.
  const char* const end = p + (length & ~15U);
  for (; p != end; p += 16) {
    x0 = load_u32(p);
    x1 = load_u32(p + 4);
    x2 = load_u32(p + 8);
    x3 = load_u32(p + 12);
    keep_loaded(x0, x1, x2, x3);
  }
  return x0 ^ x1 ^ x2 ^ x3;
}

std::uint32_t BURST_Read_8DWORDSi(const char* p, std::uint32_t length) {
  // Below 16 bytes the back stream would start before the block: read nothing.
  if (length < 16) return 0;
  std::uint32_t n = length / 32 + 1;
  const std::uint32_t d =
      length - 16 * n;  // the back stream's last group is the last 16 bytes
  std::uint32_t x0, x1, x2, x3;
  do {
    x0 = load_u32(p) ^ load_u32(p + d);
    x1 = load_u32(p + 4) ^ load_u32(p + d + 4);
    x2 = load_u32(p + 8) ^ load_u32(p + d + 8);
    x3 = load_u32(p + 12) ^ load_u32(p + d + 12);
    keep_loaded(x0, x1, x2, x3);
    p += 16;
  } while (--n != 0);
  return x0 ^ x1 ^ x2 ^ x3;
}
