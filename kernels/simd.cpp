// SIMD kernels: the three-lane interleaved scheme of FNV1A_CorvennaTRIADii
// carried over to 128-bit vectors, written once over the vector vocabulary of
// simd_ops.h (SSE2 on x86-64, NEON on aarch64; both give the same values).
//
// Like the scalar kernel, each step reads a front stream from the block's first
// byte and a back stream that ends exactly at its last byte. The step count is
// one more than the whole number of two-stream steps in the block, so the
// streams meet in the middle and overlap by 1 to 96 bytes (192 for Suvelle);
// those bytes are taken in twice. Three accumulators, each updated once per 48
// bytes of a stream, keep three multiply chains in flight with nothing waiting
// on another, so the latencies of their 16-bit multiplies overlap.
// FNV1A_CorvennaTRIADiiXMM takes 48 bytes of each stream a step; FNV1A_Suvelle
// takes 96 and updates each accumulator twice, which halves the loop overhead.
//
// SSE2, the x86-64 baseline, has neither a 32-bit lane rotate nor a 32-bit lane
// multiply (PMULLD came with SSE4.1). The vector path therefore uses the cheap
// stand-ins SSE2 does have, and is a hash of its own, not a vector copy of the
// scalar one. The NEON build makes the same two operations, not NEON's own
// 32-bit multiply, so that both builds give the same values:
//   - shift5 moves the whole vector up by 5 bytes (PSLLDQ; EXT against a zero
//     vector on NEON). Nothing wraps, so the top 5 bytes of every shifted
//     block never reach an accumulator.
//   - mul16 multiplies each 16-bit half by its half of PRIME (PMULLW; MUL on
//     16-bit lanes on NEON): low halves by 0xD3E7, high halves by 0x000A.
//     Halves never mix until the finish, and as 10^16 is a multiple of 2^16 a
//     high half forgets whatever entered it more than 16 updates ago.
// These are known weaknesses, kept because the kernels exist to be timed.
//
// Below one step of both streams (96 bytes, 192 for Suvelle) the block goes to
// FNV1A_CorvennaTRIADii, so short blocks hash as the scalar kernel does.
#include <cstdint>

#include "fnv1a_internal.h"
#include "kernels.h"
#include "load.h"
#include "simd_ops.h"

namespace {

// Bytes a step of FNV1A_CorvennaTRIADiiXMM takes from each stream.
constexpr std::uint32_t XMM_STEP = 48;
// Bytes a step of FNV1A_Suvelle takes from each stream.
constexpr std::uint32_t SUVELLE_STEP = 96;
// Shortest blocks hashed with vectors: one step of both streams.
constexpr std::uint32_t XMM_THRESHOLD = 2 * XMM_STEP;
constexpr std::uint32_t SUVELLE_THRESHOLD = 2 * SUVELLE_STEP;

// One accumulator update: the shifted block and the plain block go in.
//
// The two blocks are combined first, so the accumulator's chain is one xor
// and the multiply (PXOR and PMULLW, 4 cycles). Both compilers re-associate the
// three-way xor to start from the accumulator, which puts two xors on the chain
// (5 cycles); opaque() hides the combined blocks from the re-associator.
inline vec128 update(vec128 acc, vec128 shifted, vec128 plain, vec128 prime) {
  const vec128 blocks = opaque(xor128(shift5(shifted), plain));
  return mul16(xor128(acc, blocks), prime);
}

// The three updates of one 48-byte piece of each stream, p in the front and q
// in the back stream: the shifted block is the front one for hash128 and
// hash128C, the back one for hash128B.
inline void update_piece(vec128& hash128, vec128& hash128B, vec128& hash128C,
                         const char* p, const char* q, vec128 prime) {
  hash128 = update(hash128, load_block(p), load_block(q), prime);
  hash128B = update(hash128B, load_block(q + 16), load_block(p + 16), prime);
  hash128C = update(hash128C, load_block(p + 32), load_block(q + 32), prime);
}

// Folds the three accumulators into one vector and its four lanes into the
// 32-bit result.
std::uint32_t finish(vec128 hash128, vec128 hash128B, vec128 hash128C,
                     vec128 prime) {
  const vec128 v =
      mul16(xor128(mul16(xor128(hash128, hash128B), prime), hash128C), prime);
  const std::uint32_t l0 = lane32<0>(v);
  const std::uint32_t l1 = lane32<1>(v);
  const std::uint32_t l2 = lane32<2>(v);
  const std::uint32_t l3 = lane32<3>(v);
  const std::uint32_t hash32 = ((l0 ^ OFFSET_BASIS) * PRIME ^ l1) * PRIME;
  const std::uint32_t hash32B = ((l3 ^ OFFSET_BASIS) * PRIME ^ l2) * PRIME;
  const std::uint32_t h = (hash32 ^ rotl32(hash32B, 5)) * PRIME;
  return h ^ (h >> 16);
}

}  // namespace

std::uint32_t FNV1A_CorvennaTRIADiiXMM(const char* p, std::uint32_t length) {
  if (length < XMM_THRESHOLD) return FNV1A_CorvennaTRIADii(p, length);
  std::uint32_t n = length / (2 * XMM_STEP) + 1;
  // The back stream's last step ends at the block's last byte.
  const std::uint32_t d = length - XMM_STEP * n;
  const char* q = p + d;
  const vec128 prime = splat32(PRIME);
  const vec128 basis = splat32(OFFSET_BASIS);
  vec128 hash128 = basis, hash128B = basis, hash128C = basis;
  // Two steps per loop pass, so the two pointers and the count are advanced
  // once per six updates, as in FNV1A_Suvelle; the steps are unchanged.
#pragma GCC unroll 2
  do {
    update_piece(hash128, hash128B, hash128C, p, q, prime);
    p += XMM_STEP;
    q += XMM_STEP;
  } while (--n != 0);
  return finish(hash128, hash128B, hash128C, prime);
}

std::uint32_t FNV1A_Suvelle(const char* p, std::uint32_t length) {
  if (length < SUVELLE_THRESHOLD) return FNV1A_CorvennaTRIADii(p, length);
  std::uint32_t n = length / (2 * SUVELLE_STEP) + 1;
  // The back stream's last step ends at the block's last byte.
  const std::uint32_t d = length - SUVELLE_STEP * n;
  const char* q = p + d;
  const vec128 prime = splat32(PRIME);
  const vec128 basis = splat32(OFFSET_BASIS);
  vec128 hash128 = basis, hash128B = basis, hash128C = basis;
  // A step takes two 48-byte pieces of each stream, one after the other: two
  // steps of FNV1A_CorvennaTRIADiiXMM. So the loop is that kernel's, over the
  // 2n pieces; the updates and their order are unchanged.
  std::uint32_t pieces = 2 * n;
#pragma GCC unroll 2
  do {
    update_piece(hash128, hash128B, hash128C, p, q, prime);
    p += XMM_STEP;
    q += XMM_STEP;
  } while (--pieces != 0);
  return finish(hash128, hash128B, hash128C, prime);
}
