// The limits' loops on x86-64, in asm (limits.cpp times them and says what
// each one is): the add chain of the core clock, the chain of each kernel
// family (two and three imul lanes, three PXOR+PMULLW accumulators, the four
// XXH_256 lanes, the CRC's table lookups), the SSE2 chain beside the SSE2
// kernels' own loads, and the read ceilings with 4-, 8-, 16- and 32-byte loads,
// as one stream and as two. The 32-byte (AVX2) loops run only where the
// processor has AVX2.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>

#include "bench.h"
#include "kernels.h"
#include "limit_loops.h"

namespace {

// ---- Chain bounds -----------------------------------------------------------

// FNV1A_Talvane and FNV1A_Delmarth: two lanes, each an xor then a 32-bit
// multiply per step of 16 bytes. Four steps a round.
void chain_two_lanes(std::uint64_t rounds) {
  std::uint32_t h0 = OFFSET_BASIS, h1 = OFFSET_BASIS;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept 4\n\t"
      "xorl %[w], %[h0]\n\t"
      "imull %[prime], %[h0], %[h0]\n\t"
      "xorl %[w], %[h1]\n\t"
      "imull %[prime], %[h1], %[h1]\n\t"
      ".endr\n\t"
      "decq %[n]\n\t"
      "jnz 1b"
      : [h0] "+r"(h0), [h1] "+r"(h1), [n] "+r"(rounds)
      : [w] "r"(WORD), [prime] "i"(PRIME)
      : "cc");
}

// The TRIAD kernels: three such lanes, 24 bytes a step. Four steps a round.
void chain_three_lanes(std::uint64_t rounds) {
  std::uint32_t h0 = OFFSET_BASIS, h1 = OFFSET_BASIS, h2 = OFFSET_BASIS;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept 4\n\t"
      "xorl %[w], %[h0]\n\t"
      "imull %[prime], %[h0], %[h0]\n\t"
      "xorl %[w], %[h1]\n\t"
      "imull %[prime], %[h1], %[h1]\n\t"
      "xorl %[w], %[h2]\n\t"
      "imull %[prime], %[h2], %[h2]\n\t"
      ".endr\n\t"
      "decq %[n]\n\t"
      "jnz 1b"
      : [h0] "+r"(h0), [h1] "+r"(h1), [h2] "+r"(h2), [n] "+r"(rounds)
      : [w] "r"(WORD), [prime] "i"(PRIME)
      : "cc");
}

// The SSE2 kernels: three vector accumulators, each a PXOR then a PMULLW per
// update; an update of all three takes in 96 bytes (48 of each stream).
// FNV1A_Suvelle makes two such updates a step, at the same rate. Four updates a
// round.
void chain_sse2(std::uint64_t rounds) {
  __m128i h0 = _mm_set1_epi32(static_cast<int>(OFFSET_BASIS));
  __m128i h1 = h0, h2 = h0;
  const __m128i w = _mm_set1_epi32(static_cast<int>(WORD));
  const __m128i prime = _mm_set1_epi32(static_cast<int>(PRIME));
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept 4\n\t"
      "pxor %[w], %[h0]\n\t"
      "pmullw %[prime], %[h0]\n\t"
      "pxor %[w], %[h1]\n\t"
      "pmullw %[prime], %[h1]\n\t"
      "pxor %[w], %[h2]\n\t"
      "pmullw %[prime], %[h2]\n\t"
      ".endr\n\t"
      "decq %[n]\n\t"
      "jnz 1b"
      : [h0] "+x"(h0), [h1] "+x"(h1), [h2] "+x"(h2), [n] "+r"(rounds)
      : [w] "x"(w), [prime] "x"(prime)
      : "cc");
}

// XXH_256's bulk block: four lanes, sixteen rotates, twenty adds and four
// 64-bit multiplies per 128 bytes. In step s lane s mod 4 + 1 is multiplied and
// lane s adds its new value; the neighbour comes in last, so it waits on the
// multiply for one add only. One block a round.
void chain_xxh256(std::uint64_t rounds) {
  std::uint64_t a1 = K, a2 = K, a3 = K, a4 = K;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      // Step 1: lane 2 is multiplied, lane 1 adds it.
      "rolq $31, %[a2]\n\t"
      "addq %[w], %[a2]\n\t"
      "imulq %[k], %[a2]\n\t"
      "rolq $29, %[a1]\n\t"
      "addq %[w], %[a1]\n\t"
      "addq %[a2], %[a1]\n\t"
      "rolq $33, %[a3]\n\t"
      "addq %[w], %[a3]\n\t"
      "rolq $35, %[a4]\n\t"
      "addq %[w], %[a4]\n\t"
      // Step 2: lane 3 is multiplied, lane 2 adds it.
      "rolq $33, %[a3]\n\t"
      "addq %[w], %[a3]\n\t"
      "imulq %[k], %[a3]\n\t"
      "rolq $31, %[a2]\n\t"
      "addq %[w], %[a2]\n\t"
      "addq %[a3], %[a2]\n\t"
      "rolq $29, %[a1]\n\t"
      "addq %[w], %[a1]\n\t"
      "rolq $35, %[a4]\n\t"
      "addq %[w], %[a4]\n\t"
      // Step 3: lane 4 is multiplied, lane 3 adds it.
      "rolq $35, %[a4]\n\t"
      "addq %[w], %[a4]\n\t"
      "imulq %[k], %[a4]\n\t"
      "rolq $33, %[a3]\n\t"
      "addq %[w], %[a3]\n\t"
      "addq %[a4], %[a3]\n\t"
      "rolq $29, %[a1]\n\t"
      "addq %[w], %[a1]\n\t"
      "rolq $31, %[a2]\n\t"
      "addq %[w], %[a2]\n\t"
      // Step 4: lane 1 is multiplied, lane 4 adds it.
      "rolq $29, %[a1]\n\t"
      "addq %[w], %[a1]\n\t"
      "imulq %[k], %[a1]\n\t"
      "rolq $35, %[a4]\n\t"
      "addq %[w], %[a4]\n\t"
      "addq %[a1], %[a4]\n\t"
      "rolq $31, %[a2]\n\t"
      "addq %[w], %[a2]\n\t"
      "rolq $33, %[a3]\n\t"
      "addq %[w], %[a3]\n\t"
      "decq %[n]\n\t"
      "jnz 1b"
      : [a1] "+r"(a1), [a2] "+r"(a2), [a3] "+r"(a3), [a4] "+r"(a4),
        [n] "+r"(rounds)
      : [w] "r"(std::uint64_t{WORD}), [k] "r"(K)
      : "cc");
}

// CRC32_SlicingBy8K2: the register is xored into the step's first word, its
// four bytes are picked out and looked up in T7 to T4 (L1-resident), and the
// lookups are xored together two by two. The lookups of the step's second word
// depend on no earlier step and are left out. One step of 8 bytes a round.
void chain_crc(std::uint64_t rounds) {
  std::uint32_t crc = 0xFFFFFFFF, a, b, c;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "xorl %[w], %[crc]\n\t"
      "movzbl %b[crc], %[a]\n\t"
      "movl %[crc], %[b]\n\t"
      "shrl $8, %[b]\n\t"
      "movzbl %b[b], %[b]\n\t"
      "movl %[crc], %[c]\n\t"
      "shrl $16, %[c]\n\t"
      "movzbl %b[c], %[c]\n\t"
      "shrl $24, %[crc]\n\t"
      "movl 7168(%[tables],%q[a],4), %[a]\n\t"
      "xorl 4096(%[tables],%q[crc],4), %[a]\n\t"
      "movl 6144(%[tables],%q[b],4), %[b]\n\t"
      "xorl 5120(%[tables],%q[c],4), %[b]\n\t"
      "movl %[a], %[crc]\n\t"
      "xorl %[b], %[crc]\n\t"
      "decq %[n]\n\t"
      "jnz 1b"
      : [crc] "+r"(crc), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c),
        [n] "+r"(rounds)
      : [w] "r"(WORD), [tables] "r"(&crc_tables[0][0])
      : "cc");
}

BENCHMARK_CAPTURE(BM_Chain, two_lanes, chain_two_lanes, 4, 16)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, three_lanes, chain_three_lanes, 4, 24)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, sse2_three_lanes, chain_sse2, 4, 96)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, xxh256_lanes, chain_xxh256, 1, 128)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, crc_slice8, chain_crc, 1, 8)->Apply(best_round);

// The SSE2 chain with the SSE2 kernels' loads beside it: a step is chain_sse2's
// three updates and six 16-byte loads, 48 bytes of the front stream and 48 of
// the back one, and a trip makes two steps, as FNV1A_CorvennaTRIADiiXMM's loop
// does. The loaded blocks go to scratch registers and nothing reads them, so
// the probe shows what the loads alone cost the chain: the kernels' shifts and
// xors of the blocks are left out.
void chain_sse2_loads(const char* p, const char* q, std::uint64_t trips) {
  __m128i h0 = _mm_set1_epi32(static_cast<int>(OFFSET_BASIS));
  __m128i h1 = h0, h2 = h0;
  const __m128i w = _mm_set1_epi32(static_cast<int>(WORD));
  const __m128i prime = _mm_set1_epi32(static_cast<int>(PRIME));
  __m128i t0, t1, t2, t3, t4, t5;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "movdqu (%[p]), %[t0]\n\t"
      "movdqu (%[q]), %[t1]\n\t"
      "movdqu 16(%[q]), %[t2]\n\t"
      "movdqu 16(%[p]), %[t3]\n\t"
      "movdqu 32(%[p]), %[t4]\n\t"
      "movdqu 32(%[q]), %[t5]\n\t"
      "pxor %[w], %[h0]\n\t"
      "pmullw %[prime], %[h0]\n\t"
      "pxor %[w], %[h1]\n\t"
      "pmullw %[prime], %[h1]\n\t"
      "pxor %[w], %[h2]\n\t"
      "pmullw %[prime], %[h2]\n\t"
      "movdqu 48(%[p]), %[t0]\n\t"
      "movdqu 48(%[q]), %[t1]\n\t"
      "movdqu 64(%[q]), %[t2]\n\t"
      "movdqu 64(%[p]), %[t3]\n\t"
      "movdqu 80(%[p]), %[t4]\n\t"
      "movdqu 80(%[q]), %[t5]\n\t"
      "pxor %[w], %[h0]\n\t"
      "pmullw %[prime], %[h0]\n\t"
      "pxor %[w], %[h1]\n\t"
      "pmullw %[prime], %[h1]\n\t"
      "pxor %[w], %[h2]\n\t"
      "pmullw %[prime], %[h2]\n\t"
      "addq $96, %[p]\n\t"
      "addq $96, %[q]\n\t"
      "decq %[n]\n\t"
      "jnz 1b"
      : [h0] "+x"(h0), [h1] "+x"(h1), [h2] "+x"(h2), [t0] "=&x"(t0),
        [t1] "=&x"(t1), [t2] "=&x"(t2), [t3] "=&x"(t3), [t4] "=&x"(t4),
        [t5] "=&x"(t5), [p] "+r"(p), [q] "+r"(q), [n] "+r"(trips)
      : [w] "x"(w), [prime] "x"(prime)
      : "cc", "memory");
}

BENCHMARK_CAPTURE(BM_ChainLoads, sse2, chain_sse2_loads, 192, 2)
    ->Name("BM_Chain/sse2_three_lanes_loads")
    ->Apply(block_lengths);

// ---- Read ceilings ----------------------------------------------------------

// Each read loop moves eight loads a round into registers and does nothing else
// with them. The loads go to four scratch registers, renamed apart, so none
// waits for another. Every loop starts on a 64-byte boundary and fits in 64
// bytes: a loop that straddles one runs up to twice as slow here, and the
// ceiling must not depend on where a build happens to put it. `length` is a
// multiple of the bytes a round reads.

// 32-bit loads, as the scalar kernels make: 32 bytes a round.
std::uint64_t read_u32(const char* p, std::size_t length) {
  const char* end = p + length;
  std::uint32_t x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "movl (%[p]), %[x0]\n\t"
      "movl 4(%[p]), %[x1]\n\t"
      "movl 8(%[p]), %[x2]\n\t"
      "movl 12(%[p]), %[x3]\n\t"
      "movl 16(%[p]), %[x0]\n\t"
      "movl 20(%[p]), %[x1]\n\t"
      "movl 24(%[p]), %[x2]\n\t"
      "movl 28(%[p]), %[x3]\n\t"
      "addq $32, %[p]\n\t"
      "cmpq %[p], %[end]\n\t"
      "jne 1b"
      : [p] "+r"(p), [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2),
        [x3] "=&r"(x3)
      : [end] "r"(end)
      : "cc", "memory");
  return x0 ^ x1 ^ x2 ^ x3;
}

// 64-bit loads, as XXH_256 makes: 64 bytes a round.
std::uint64_t read_u64(const char* p, std::size_t length) {
  const char* end = p + length;
  std::uint64_t x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "movq (%[p]), %[x0]\n\t"
      "movq 8(%[p]), %[x1]\n\t"
      "movq 16(%[p]), %[x2]\n\t"
      "movq 24(%[p]), %[x3]\n\t"
      "movq 32(%[p]), %[x0]\n\t"
      "movq 40(%[p]), %[x1]\n\t"
      "movq 48(%[p]), %[x2]\n\t"
      "movq 56(%[p]), %[x3]\n\t"
      "addq $64, %[p]\n\t"
      "cmpq %[p], %[end]\n\t"
      "jne 1b"
      : [p] "+r"(p), [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2),
        [x3] "=&r"(x3)
      : [end] "r"(end)
      : "cc", "memory");
  return x0 ^ x1 ^ x2 ^ x3;
}

// 16-byte SSE2 loads, as the SIMD kernels make: 128 bytes a round. The block is
// 64-byte aligned.
std::uint64_t read_xmm(const char* p, std::size_t length) {
  const char* end = p + length;
  __m128i x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "movdqa (%[p]), %[x0]\n\t"
      "movdqa 16(%[p]), %[x1]\n\t"
      "movdqa 32(%[p]), %[x2]\n\t"
      "movdqa 48(%[p]), %[x3]\n\t"
      "movdqa 64(%[p]), %[x0]\n\t"
      "movdqa 80(%[p]), %[x1]\n\t"
      "movdqa 96(%[p]), %[x2]\n\t"
      "movdqa 112(%[p]), %[x3]\n\t"
      "addq $128, %[p]\n\t"
      "cmpq %[p], %[end]\n\t"
      "jne 1b"
      : [p] "+r"(p), [x0] "=&x"(x0), [x1] "=&x"(x1), [x2] "=&x"(x2),
        [x3] "=&x"(x3)
      : [end] "r"(end)
      : "cc", "memory");
  const __m128i x = _mm_xor_si128(_mm_xor_si128(x0, x1), _mm_xor_si128(x2, x3));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
}

// 32-byte AVX2 loads, the widest this machine has: 256 bytes a round. Compiled
// for AVX2 alone, and called only where the processor has it; VZEROUPPER at the
// end leaves the upper halves clean for the SSE2 code that follows.
__attribute__((target("avx2"))) std::uint64_t read_ymm(const char* p,
                                                       std::size_t length) {
  const char* end = p + length;
  __m256i x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "vmovdqa (%[p]), %[x0]\n\t"
      "vmovdqa 32(%[p]), %[x1]\n\t"
      "vmovdqa 64(%[p]), %[x2]\n\t"
      "vmovdqa 96(%[p]), %[x3]\n\t"
      "vmovdqa 128(%[p]), %[x0]\n\t"
      "vmovdqa 160(%[p]), %[x1]\n\t"
      "vmovdqa 192(%[p]), %[x2]\n\t"
      "vmovdqa 224(%[p]), %[x3]\n\t"
      "addq $256, %[p]\n\t"
      "cmpq %[p], %[end]\n\t"
      "jne 1b"
      : [p] "+r"(p), [x0] "=&x"(x0), [x1] "=&x"(x1), [x2] "=&x"(x2),
        [x3] "=&x"(x3)
      : [end] "r"(end)
      : "cc", "memory");
  const __m256i x =
      _mm256_xor_si256(_mm256_xor_si256(x0, x1), _mm256_xor_si256(x2, x3));
  const __m128i folded =
      _mm_xor_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  const auto result = static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded));
  _mm256_zeroupper();
  return result;
}

// The same loads from two streams at once, the block's halves side by side, as
// the kernels with front and back streams read it: beyond L1 two streams can
// fetch more than one. Each stream gets half the loads of a round.

std::uint64_t read_u32_two_streams(const char* p, std::size_t length) {
  const char* mid = p + length / 2;
  const char* q = mid;
  std::uint32_t x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "movl (%[p]), %[x0]\n\t"
      "movl 4(%[p]), %[x1]\n\t"
      "movl 8(%[p]), %[x2]\n\t"
      "movl 12(%[p]), %[x3]\n\t"
      "movl (%[q]), %[x0]\n\t"
      "movl 4(%[q]), %[x1]\n\t"
      "movl 8(%[q]), %[x2]\n\t"
      "movl 12(%[q]), %[x3]\n\t"
      "addq $16, %[p]\n\t"
      "addq $16, %[q]\n\t"
      "cmpq %[p], %[mid]\n\t"
      "jne 1b"
      : [p] "+&r"(p), [q] "+&r"(q), [x0] "=&r"(x0), [x1] "=&r"(x1),
        [x2] "=&r"(x2), [x3] "=&r"(x3)
      : [mid] "r"(mid)
      : "cc", "memory");
  return x0 ^ x1 ^ x2 ^ x3;
}

std::uint64_t read_xmm_two_streams(const char* p, std::size_t length) {
  const char* mid = p + length / 2;
  const char* q = mid;
  __m128i x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "movdqa (%[p]), %[x0]\n\t"
      "movdqa 16(%[p]), %[x1]\n\t"
      "movdqa 32(%[p]), %[x2]\n\t"
      "movdqa 48(%[p]), %[x3]\n\t"
      "movdqa (%[q]), %[x0]\n\t"
      "movdqa 16(%[q]), %[x1]\n\t"
      "movdqa 32(%[q]), %[x2]\n\t"
      "movdqa 48(%[q]), %[x3]\n\t"
      "addq $64, %[p]\n\t"
      "addq $64, %[q]\n\t"
      "cmpq %[p], %[mid]\n\t"
      "jne 1b"
      : [p] "+&r"(p), [q] "+&r"(q), [x0] "=&x"(x0), [x1] "=&x"(x1),
        [x2] "=&x"(x2), [x3] "=&x"(x3)
      : [mid] "r"(mid)
      : "cc", "memory");
  const __m128i x = _mm_xor_si128(_mm_xor_si128(x0, x1), _mm_xor_si128(x2, x3));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
}

__attribute__((target("avx2"))) std::uint64_t read_ymm_two_streams(
    const char* p, std::size_t length) {
  const char* mid = p + length / 2;
  const char* q = mid;
  __m256i x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "vmovdqa (%[p]), %[x0]\n\t"
      "vmovdqa 32(%[p]), %[x1]\n\t"
      "vmovdqa 64(%[p]), %[x2]\n\t"
      "vmovdqa 96(%[p]), %[x3]\n\t"
      "vmovdqa (%[q]), %[x0]\n\t"
      "vmovdqa 32(%[q]), %[x1]\n\t"
      "vmovdqa 64(%[q]), %[x2]\n\t"
      "vmovdqa 96(%[q]), %[x3]\n\t"
      "subq $-128, %[p]\n\t"
      "subq $-128, %[q]\n\t"
      "cmpq %[p], %[mid]\n\t"
      "jne 1b"
      : [p] "+&r"(p), [q] "+&r"(q), [x0] "=&x"(x0), [x1] "=&x"(x1),
        [x2] "=&x"(x2), [x3] "=&x"(x3)
      : [mid] "r"(mid)
      : "cc", "memory");
  const __m256i x =
      _mm256_xor_si256(_mm256_xor_si256(x0, x1), _mm256_xor_si256(x2, x3));
  const __m128i folded =
      _mm_xor_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  const auto result = static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded));
  _mm256_zeroupper();
  return result;
}

bool has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

BENCHMARK_CAPTURE(BM_Read, u32, read_u32, nullptr)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, u64, read_u64, nullptr)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, xmm, read_xmm, nullptr)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, ymm, read_ymm, has_avx2)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, u32x2, read_u32_two_streams, nullptr)
    ->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, xmmx2, read_xmm_two_streams, nullptr)
    ->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, ymmx2, read_ymm_two_streams, has_avx2)
    ->Apply(block_lengths);

}  // namespace

// `rounds` rounds of ADDS_PER_ROUND dependent adds; returns the sum (the add
// count).
std::uint64_t add_chain(std::uint64_t rounds) {
  std::uint64_t x = 0;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept %c[adds]\n\t"
      "addq $1, %[x]\n\t"
      ".endr\n\t"
      "decq %[n]\n\t"
      "jnz 1b"
      : [x] "+r"(x), [n] "+r"(rounds)
      : [adds] "i"(ADDS_PER_ROUND)
      : "cc");
  return x;
}
