// The SIMD kernels' vector vocabulary on SSE2, the x86-64 baseline.
#ifndef HASHBENCH_KERNELS_SIMD_OPS_SSE2_H_
#define HASHBENCH_KERNELS_SIMD_OPS_SSE2_H_

#include <emmintrin.h>

#include <cstdint>

using vec128 = __m128i;

// MOVDQU.
inline vec128 load_block(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline vec128 splat32(std::uint32_t x) {
  return _mm_set1_epi32(static_cast<int>(x));
}

// PSLLDQ.
inline vec128 shift5(vec128 x) { return _mm_slli_si128(x, 5); }

// PXOR.
inline vec128 xor128(vec128 a, vec128 b) { return _mm_xor_si128(a, b); }

// PMULLW.
inline vec128 mul16(vec128 x, vec128 m) { return _mm_mullo_epi16(x, m); }

inline vec128 opaque(vec128 x) {
  asm("" : "+x"(x));
  return x;
}

// MOVD, after a PSRLDQ for the upper lanes.
template <int i>
inline std::uint32_t lane32(vec128 x) {
  if constexpr (i == 0) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
  } else {
    return static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_srli_si128(x, 4 * i)));
  }
}

#endif  // HASHBENCH_KERNELS_SIMD_OPS_SSE2_H_
