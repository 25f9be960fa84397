// The lane step, the tail and the finish that the two-lane (fnv1a.cpp) and
// three-lane (triad.cpp) kernels share.
#ifndef HASHBENCH_KERNELS_FNV1A_INTERNAL_H_
#define HASHBENCH_KERNELS_FNV1A_INTERNAL_H_

#include <cstdint>

#include "kernel_constants.h"
#include "load.h"

// One lane step of eight bytes: (hash xor rotl(rotated, 5) xor plain) * PRIME.
//
// The two words are combined first and the lane takes them in with one xor, so
// its loop-carried chain is one xor and the multiply (4 cycles a step) while
// the rotate and the other xor run ahead on the loaded words. Clang
// re-associates the three-way xor to start from the lane, which puts both xors
// on the chain (5 cycles); the empty asm hides the combined word from the
// re-associator. It emits no instruction.
inline std::uint32_t fnv1a_mix(std::uint32_t hash, std::uint32_t rotated,
                               std::uint32_t plain) {
  std::uint32_t words = rotl32(rotated, 5) ^ plain;
  asm("" : "+r"(words));
  return (hash ^ words) * PRIME;
}

// Folds the two lanes into the result, with the final avalanche.
inline std::uint32_t fnv1a_finish(std::uint32_t hash32, std::uint32_t hash32B) {
  const std::uint32_t h = (hash32 ^ rotl32(hash32B, 5)) * PRIME;
  return h ^ (h >> 16);
}

// Takes in the last r bytes at p (r below 24) and finishes. This is the TRIAD
// tail; for r below 16 its first test fails and what remains is the two-lane
// tail, so the two-lane kernels call it too. The 16-bit values are
// zero-extended, the single last byte is sign-extended, and the 2- and 1-byte
// steps feed hash32 alone.
inline std::uint32_t fnv1a_tail_finish(const char* p, std::uint32_t r,
                                       std::uint32_t hash32,
                                       std::uint32_t hash32B) {
  if (r & 16) {  // one step of FNV1A_Talvane's main loop
    hash32 = fnv1a_mix(hash32, load_u32(p), load_u32(p + 4));
    hash32B = fnv1a_mix(hash32B, load_u32(p + 8), load_u32(p + 12));
    p += 16;
  }
  if (r & 8) {
    hash32 = (hash32 ^ load_u32(p)) * PRIME;
    hash32B = (hash32B ^ load_u32(p + 4)) * PRIME;
    p += 8;
  }
  if (r & 4) {
    hash32 = (hash32 ^ load_u16(p)) * PRIME;
    hash32B = (hash32B ^ load_u16(p + 2)) * PRIME;
    p += 4;
  }
  if (r & 2) {
    hash32 = (hash32 ^ load_u16(p)) * PRIME;
    p += 2;
  }
  if (r & 1) {
    // The last odd byte is sign-extended: 0x80 to 0xFF become 0xFFFFFF80 up.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): that extension is the point.
    const auto last = static_cast<std::uint32_t>(static_cast<std::int8_t>(*p));
    hash32 = (hash32 ^ last) * PRIME;
  }
  return fnv1a_finish(hash32, hash32B);
}

#endif  // HASHBENCH_KERNELS_FNV1A_INTERNAL_H_
