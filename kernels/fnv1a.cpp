// Two-lane FNV1A kernels: FNV-1a style lanes that take in eight bytes per
// multiply.
//
// A byte-wise FNV-1a hash is one long chain of dependent multiplies, so it runs
// at the multiplier's latency. Here each step feeds two independent lanes,
// hash32 and hash32B, eight bytes each (a word rotated left by 5 xor the next
// word), so the two multiplies of a step overlap and the loop is bound by
// throughput rather than latency.
//
// FNV1A_Talvane walks the block front to back, 16 bytes a step, and the shared
// tail takes in the last length mod 16 bytes. FNV1A_Delmarth walks a front
// stream from the first byte and a back stream that ends at the last byte,
// eight bytes of each per step. It makes one step more than the whole 16-byte
// units, so the streams meet in the middle and overlap by 1 to 16 bytes, and no
// tail is left. Below 16 bytes it takes the tail alone, as FNV1A_Talvane does.
#include <cstdint>

#include "fnv1a_internal.h"
#include "kernels.h"
#include "load.h"

std::uint32_t FNV1A_Talvane(const char* p, std::uint32_t length) {
  std::uint32_t hash32 = OFFSET_BASIS, hash32B = OFFSET_BASIS;
  for (; length >= 16; length -= 16, p += 16) {
    hash32 = fnv1a_mix(hash32, load_u32(p), load_u32(p + 4));
    hash32B = fnv1a_mix(hash32B, load_u32(p + 8), load_u32(p + 12));
  }
  return fnv1a_tail_finish(p, length, hash32, hash32B);
}

std::uint32_t FNV1A_Delmarth(const char* p, std::uint32_t length) {
  std::uint32_t hash32 = OFFSET_BASIS, hash32B = OFFSET_BASIS;
  if (length < 16) return fnv1a_tail_finish(p, length, hash32, hash32B);
  std::uint32_t n = length / 16 + 1;
  // The back offset: the back stream's last 8 bytes are the block's last 8.
  const std::uint32_t d = length - 8 * n;
  do {
    // The front word is rotated in hash32, the back word in hash32B.
    hash32 = fnv1a_mix(hash32, load_u32(p), load_u32(p + d));
    hash32B = fnv1a_mix(hash32B, load_u32(p + d + 4), load_u32(p + 4));
    p += 8;
  } while (--n != 0);
  return fnv1a_finish(hash32, hash32B);
}
