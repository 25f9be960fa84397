// SIMD kernels: the three-lane interleaved scheme of FNV1A_CorvennaTRIADii
// carried over to 128-bit SSE2 vectors.
//
// Like the scalar kernel, each step reads a front stream from the block's first
// byte and a back stream that ends exactly at its last byte. The step count is
// one more than the whole number of two-stream steps in the block, so the
// streams meet in the middle and overlap by 1 to 96 bytes (192 for Suvelle);
// those bytes are taken in twice. Three accumulators, each updated once per 48
// bytes of a stream, keep three multiply chains in flight with nothing waiting
// on another, so the latencies of their PMULLWs overlap.
// FNV1A_CorvennaTRIADiiXMM takes 48 bytes of each stream a step; FNV1A_Suvelle
// takes 96 and updates each accumulator twice, which halves the loop overhead.
//
// SSE2, the x86-64 baseline, has neither a 32-bit lane rotate nor a 32-bit lane
// multiply (PMULLD came with SSE4.1). The vector path therefore uses the cheap
// stand-ins SSE2 does have, and is a hash of its own, not a vector copy of the
// scalar one:
//   - shift5 moves the whole vector up by 5 bytes (PSLLDQ). Nothing wraps, so
//     the top 5 bytes of every shifted block never reach an accumulator.
//   - mul16 multiplies each 16-bit half by its half of PRIME (PMULLW): low
//     halves by 0xD3E7, high halves by 0x000A. Halves never mix until the
//     finish, and as 10^16 is a multiple of 2^16 a high half forgets whatever
//     entered it more than 16 updates ago.
// These are known weaknesses, kept because the kernels exist to be timed.
//
// Below one step of both streams (96 bytes, 192 for Suvelle) the block goes to
// FNV1A_CorvennaTRIADii, so short blocks hash as the scalar kernel does.
#if !defined(__SSE2__)
#error "kernels/simd.cpp needs SSE2 (the x86-64 baseline)"
#endif

#include <emmintrin.h>

#include <cstdint>

#include "fnv1a_internal.h"
#include "kernels.h"
#include "load.h"

namespace {

// Bytes a step of FNV1A_CorvennaTRIADiiXMM takes from each stream.
constexpr std::uint32_t XMM_STEP = 48;
// Bytes a step of FNV1A_Suvelle takes from each stream.
constexpr std::uint32_t SUVELLE_STEP = 96;
// Shortest blocks hashed with vectors: one step of both streams.
constexpr std::uint32_t XMM_THRESHOLD = 2 * XMM_STEP;
constexpr std::uint32_t SUVELLE_THRESHOLD = 2 * SUVELLE_STEP;

// The 16 bytes at p, any alignment (MOVDQU).
inline __m128i load_block(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The vector moved up by 5 bytes, zeros shifted in at the bottom.
inline __m128i shift5(__m128i x) { return _mm_slli_si128(x, 5); }

// Each 16-bit half times its half of `prime`, low 16 bits kept.
inline __m128i mul16(__m128i x, __m128i prime) {
  return _mm_mullo_epi16(x, prime);
}

// One accumulator update: the shifted block and the plain block go in.
//
// The two blocks are combined first, so the accumulator's chain is one PXOR
// and the PMULLW (4 cycles). Both compilers re-associate the three-way xor to
// start from the accumulator, which puts two PXORs on the chain (5 cycles);
// the empty asm hides the combined blocks from the re-associator and emits no
// instruction.
inline __m128i update(__m128i acc, __m128i shifted, __m128i plain,
                      __m128i prime) {
  __m128i blocks = _mm_xor_si128(shift5(shifted), plain);
  asm("" : "+x"(blocks));
  return mul16(_mm_xor_si128(acc, blocks), prime);
}

// The three updates of one 48-byte piece of each stream, p in the front and q
// in the back stream: the shifted block is the front one for hash128 and
// hash128C, the back one for hash128B.
inline void update_piece(__m128i& hash128, __m128i& hash128B, __m128i& hash128C,
                         const char* p, const char* q, __m128i prime) {
  hash128 = update(hash128, load_block(p), load_block(q), prime);
  hash128B = update(hash128B, load_block(q + 16), load_block(p + 16), prime);
  hash128C = update(hash128C, load_block(p + 32), load_block(q + 32), prime);
}

// Folds the three accumulators into one vector and its four lanes into the
// 32-bit result.
std::uint32_t finish(__m128i hash128, __m128i hash128B, __m128i hash128C,
                     __m128i prime) {
  const __m128i v = mul16(
      _mm_xor_si128(mul16(_mm_xor_si128(hash128, hash128B), prime), hash128C),
      prime);
  const auto l0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  const auto l1 =
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
  const auto l2 =
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
  const auto l3 =
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 12)));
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
  const __m128i prime = _mm_set1_epi32(static_cast<int>(PRIME));
  const __m128i basis = _mm_set1_epi32(static_cast<int>(OFFSET_BASIS));
  __m128i hash128 = basis, hash128B = basis, hash128C = basis;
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
  const __m128i prime = _mm_set1_epi32(static_cast<int>(PRIME));
  const __m128i basis = _mm_set1_epi32(static_cast<int>(OFFSET_BASIS));
  __m128i hash128 = basis, hash128B = basis, hash128C = basis;
  do {
    update_piece(hash128, hash128B, hash128C, p, q, prime);
    update_piece(hash128, hash128B, hash128C, p + XMM_STEP, q + XMM_STEP,
                 prime);
    p += SUVELLE_STEP;
    q += SUVELLE_STEP;
  } while (--n != 0);
  return finish(hash128, hash128B, hash128C, prime);
}
