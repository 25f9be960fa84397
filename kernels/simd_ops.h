// The vector vocabulary of the SIMD kernels: the few 128-bit operations they
// are written in, picked for the target's instruction set. Each set has one
// header that gives the same names:
//
// - vec128: 16 bytes in a vector register
// - load_block(p): the 16 bytes at p, any alignment
// - splat32(x): x in every 32-bit lane
// - shift5(x): x moved up by 5 bytes, zeros shifted in at the bottom
// - xor128(a, b): a ^ b
// - mul16(x, m): each 16-bit half times its half of m, the low 16 bits kept
// - opaque(x): x, hidden from the optimiser's re-association; no instruction
// - lane32<i>(x): 32-bit lane i (0 is the lowest four bytes)
#ifndef HASHBENCH_KERNELS_SIMD_OPS_H_
#define HASHBENCH_KERNELS_SIMD_OPS_H_

#if defined(__SSE2__)
#include "simd_ops_sse2.h"
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include "simd_ops_neon.h"
#else
#error "the SIMD kernels need SSE2 (x86-64) or NEON (aarch64)"
#endif

#endif  // HASHBENCH_KERNELS_SIMD_OPS_H_
