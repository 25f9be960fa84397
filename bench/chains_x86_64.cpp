// The companion's own limits on x86-64, in asm (limits.cpp times them and says
// what each one is): the chain of each kernel family (two and three imul
// lanes, three PXOR+PMULLW accumulators, the four XXH_256 lanes, the CRC's
// table lookups) and the SSE2 chain beside the SSE2 kernels' own loads. The
// core clock's add chain and the read ceilings are the limits library's
// (limits/), which hashbench_cores runs too.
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
  std::uint64_t a1 = XXH_MULTIPLIER, a2 = XXH_MULTIPLIER, a3 = XXH_MULTIPLIER,
                a4 = XXH_MULTIPLIER;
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
      : [w] "r"(std::uint64_t{WORD}), [k] "r"(XXH_MULTIPLIER)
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

}  // namespace
