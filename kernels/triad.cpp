// Three-lane TRIAD kernels: the two-lane scheme of fnv1a.cpp with a third lane.
//
// A step feeds three independent lanes, hash32, hash32B and hash32C, eight
// bytes each, so three multiplies are in flight at once: 24 bytes per step at
// the multiplier's throughput. hash32C lives in the main loop only; when the
// loop ends it is folded into hash32, and the tail and finish shared with the
// two-lane kernels take over.
//
// FNV1A_CorvennaTRIAD walks the block front to back, 24 bytes a step; its fold
// happens only if the loop made a step. FNV1A_CorvennaTRIADii walks a front
// stream from the first byte and a back stream that ends at the last byte,
// twelve bytes of each per step, one step more than the whole 24-byte units, so
// the streams overlap by 1 to 24 bytes and no tail is left. Below 24 bytes both
// take the tail alone, and so equal FNV1A_Talvane.
//
// The main loops are unrolled by four. A step is twelve ALU instructions for
// three 4-cycle chains on four ALUs, of which only two rotate and one of those
// does every multiply; the pointer, the count and the test of every step would
// take the slots the chains need. Unrolled, they are paid once per four steps.
// The steps, their order and the step counts are unchanged.
#include <cstdint>

#include "fnv1a_internal.h"
#include "kernels.h"
#include "load.h"

std::uint32_t FNV1A_CorvennaTRIAD(const char* p, std::uint32_t length) {
  std::uint32_t hash32 = OFFSET_BASIS;
  std::uint32_t hash32B = OFFSET_BASIS;
  std::uint32_t hash32C = OFFSET_BASIS;
  if (length >= 24) {
#pragma GCC unroll 4
    do {
      hash32 = fnv1a_mix(hash32, load_u32(p), load_u32(p + 4));
      hash32B = fnv1a_mix(hash32B, load_u32(p + 8), load_u32(p + 12));
      hash32C = fnv1a_mix(hash32C, load_u32(p + 16), load_u32(p + 20));
      p += 24;
      length -= 24;
    } while (length >= 24);
    hash32 = (hash32 ^ rotl32(hash32C, 5)) * PRIME;
  }
  return fnv1a_tail_finish(p, length, hash32, hash32B);
}

std::uint32_t FNV1A_CorvennaTRIADii(const char* p, std::uint32_t length) {
  std::uint32_t hash32 = OFFSET_BASIS;
  std::uint32_t hash32B = OFFSET_BASIS;
  std::uint32_t hash32C = OFFSET_BASIS;
  if (length < 24) return fnv1a_tail_finish(p, length, hash32, hash32B);
  std::uint32_t n = length / 24 + 1;
  // The back offset: the back stream's last 12 bytes are the block's last 12.
  const std::uint32_t d = length - 12 * n;
#pragma GCC unroll 4
  do {
    // The front word is rotated in hash32 and hash32C, the back in hash32B.
    hash32 = fnv1a_mix(hash32, load_u32(p), load_u32(p + d));
    hash32B = fnv1a_mix(hash32B, load_u32(p + d + 4), load_u32(p + 4));
    hash32C = fnv1a_mix(hash32C, load_u32(p + 8), load_u32(p + d + 8));
    p += 12;
  } while (--n != 0);
  hash32 = (hash32 ^ rotl32(hash32C, 5)) * PRIME;
  return fnv1a_finish(hash32, hash32B);
}
