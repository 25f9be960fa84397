// The SIMD kernels' vector vocabulary on NEON (AdvSIMD), the aarch64 baseline.
// The vector is kept as 16 bytes and viewed as 16- or 32-bit lanes where an
// operation needs them; the views cost no instruction.
#ifndef HASHBENCH_KERNELS_SIMD_OPS_NEON_H_
#define HASHBENCH_KERNELS_SIMD_OPS_NEON_H_

#include <arm_neon.h>

#include <cstdint>

using vec128 = uint8x16_t;

// LDR q (LD1 {v.16b}); unaligned loads are allowed.
inline vec128 load_block(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}

inline vec128 splat32(std::uint32_t x) {
  return vreinterpretq_u8_u32(vdupq_n_u32(x));
}

// EXT with a zero vector: its top 5 bytes, then the low 11 of x.
inline vec128 shift5(vec128 x) { return vextq_u8(vdupq_n_u8(0), x, 16 - 5); }

// EOR.
inline vec128 xor128(vec128 a, vec128 b) { return veorq_u8(a, b); }

// MUL v.8h.
inline vec128 mul16(vec128 x, vec128 m) {
  return vreinterpretq_u8_u16(
      vmulq_u16(vreinterpretq_u16_u8(x), vreinterpretq_u16_u8(m)));
}

inline vec128 opaque(vec128 x) {
  asm("" : "+w"(x));
  return x;
}

// UMOV (MOV w, v.s[i]).
template <int i>
inline std::uint32_t lane32(vec128 x) {
  return vgetq_lane_u32(vreinterpretq_u32_u8(x), i);
}

#endif  // HASHBENCH_KERNELS_SIMD_OPS_NEON_H_
