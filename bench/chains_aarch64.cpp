// The companion's own limits on aarch64, in asm (limits.cpp times them and
// says what each one is). They are those of chains_x86_64.cpp in A64, with the
// same benchmark names where the instruction is the same width ("two_lanes",
// ...) and their own where it is not ("neon_three_lanes"): the loop-carried
// chain of a kernel's step and nothing else, the word a step takes in a
// register that never changes. The core clock's add chain and the read
// ceilings (32-, 64- and 128-bit loads) are the limits library's (limits/).
//
// Under qemu-user these loops run, but what they measure is the emulator:
// there the companion is a smoke run only.
#include <arm_neon.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench.h"
#include "kernels.h"
#include "limit_loops.h"

namespace {

// ---- Chain bounds -----------------------------------------------------------

// FNV1A_Talvane and FNV1A_Delmarth: two lanes, each an EOR then a 32-bit MUL
// per step of 16 bytes. Four steps a round.
void chain_two_lanes(std::uint64_t rounds) {
  std::uint32_t h0 = OFFSET_BASIS, h1 = OFFSET_BASIS;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept 4\n\t"
      "eor %w[h0], %w[h0], %w[w]\n\t"
      "mul %w[h0], %w[h0], %w[prime]\n\t"
      "eor %w[h1], %w[h1], %w[w]\n\t"
      "mul %w[h1], %w[h1], %w[prime]\n\t"
      ".endr\n\t"
      "subs %[n], %[n], #1\n\t"
      "b.ne 1b"
      : [h0] "+r"(h0), [h1] "+r"(h1), [n] "+r"(rounds)
      : [w] "r"(WORD), [prime] "r"(PRIME)
      : "cc");
}

// The TRIAD kernels: three such lanes, 24 bytes a step. Four steps a round.
void chain_three_lanes(std::uint64_t rounds) {
  std::uint32_t h0 = OFFSET_BASIS, h1 = OFFSET_BASIS, h2 = OFFSET_BASIS;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept 4\n\t"
      "eor %w[h0], %w[h0], %w[w]\n\t"
      "mul %w[h0], %w[h0], %w[prime]\n\t"
      "eor %w[h1], %w[h1], %w[w]\n\t"
      "mul %w[h1], %w[h1], %w[prime]\n\t"
      "eor %w[h2], %w[h2], %w[w]\n\t"
      "mul %w[h2], %w[h2], %w[prime]\n\t"
      ".endr\n\t"
      "subs %[n], %[n], #1\n\t"
      "b.ne 1b"
      : [h0] "+r"(h0), [h1] "+r"(h1), [h2] "+r"(h2), [n] "+r"(rounds)
      : [w] "r"(WORD), [prime] "r"(PRIME)
      : "cc");
}

// The SIMD kernels: three vector accumulators, each an EOR then a MUL on 16-bit
// lanes per update; an update of all three takes in 96 bytes (48 of each
// stream). Four updates a round.
void chain_neon(std::uint64_t rounds) {
  uint16x8_t h0 = vreinterpretq_u16_u32(vdupq_n_u32(OFFSET_BASIS));
  uint16x8_t h1 = h0, h2 = h0;
  const uint16x8_t w = vreinterpretq_u16_u32(vdupq_n_u32(WORD));
  const uint16x8_t prime = vreinterpretq_u16_u32(vdupq_n_u32(PRIME));
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept 4\n\t"
      "eor %[h0].16b, %[h0].16b, %[w].16b\n\t"
      "mul %[h0].8h, %[h0].8h, %[prime].8h\n\t"
      "eor %[h1].16b, %[h1].16b, %[w].16b\n\t"
      "mul %[h1].8h, %[h1].8h, %[prime].8h\n\t"
      "eor %[h2].16b, %[h2].16b, %[w].16b\n\t"
      "mul %[h2].8h, %[h2].8h, %[prime].8h\n\t"
      ".endr\n\t"
      "subs %[n], %[n], #1\n\t"
      "b.ne 1b"
      : [h0] "+w"(h0), [h1] "+w"(h1), [h2] "+w"(h2), [n] "+r"(rounds)
      : [w] "w"(w), [prime] "w"(prime)
      : "cc");
}

// XXH_256's bulk block, as in chains_x86_64.cpp: four lanes, sixteen rotates,
// twenty adds and four 64-bit multiplies per 128 bytes. A64 rotates right only,
// so a left rotate by r is ROR by 64 - r.
void chain_xxh256(std::uint64_t rounds) {
  std::uint64_t a1 = XXH_MULTIPLIER, a2 = XXH_MULTIPLIER, a3 = XXH_MULTIPLIER,
                a4 = XXH_MULTIPLIER;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      // Step 1: lane 2 is multiplied, lane 1 adds it.
      "ror %[a2], %[a2], #33\n\t"
      "add %[a2], %[a2], %[w]\n\t"
      "mul %[a2], %[a2], %[k]\n\t"
      "ror %[a1], %[a1], #35\n\t"
      "add %[a1], %[a1], %[w]\n\t"
      "add %[a1], %[a1], %[a2]\n\t"
      "ror %[a3], %[a3], #31\n\t"
      "add %[a3], %[a3], %[w]\n\t"
      "ror %[a4], %[a4], #29\n\t"
      "add %[a4], %[a4], %[w]\n\t"
      // Step 2: lane 3 is multiplied, lane 2 adds it.
      "ror %[a3], %[a3], #31\n\t"
      "add %[a3], %[a3], %[w]\n\t"
      "mul %[a3], %[a3], %[k]\n\t"
      "ror %[a2], %[a2], #33\n\t"
      "add %[a2], %[a2], %[w]\n\t"
      "add %[a2], %[a2], %[a3]\n\t"
      "ror %[a1], %[a1], #35\n\t"
      "add %[a1], %[a1], %[w]\n\t"
      "ror %[a4], %[a4], #29\n\t"
      "add %[a4], %[a4], %[w]\n\t"
      // Step 3: lane 4 is multiplied, lane 3 adds it.
      "ror %[a4], %[a4], #29\n\t"
      "add %[a4], %[a4], %[w]\n\t"
      "mul %[a4], %[a4], %[k]\n\t"
      "ror %[a3], %[a3], #31\n\t"
      "add %[a3], %[a3], %[w]\n\t"
      "add %[a3], %[a3], %[a4]\n\t"
      "ror %[a1], %[a1], #35\n\t"
      "add %[a1], %[a1], %[w]\n\t"
      "ror %[a2], %[a2], #33\n\t"
      "add %[a2], %[a2], %[w]\n\t"
      // Step 4: lane 1 is multiplied, lane 4 adds it.
      "ror %[a1], %[a1], #35\n\t"
      "add %[a1], %[a1], %[w]\n\t"
      "mul %[a1], %[a1], %[k]\n\t"
      "ror %[a4], %[a4], #29\n\t"
      "add %[a4], %[a4], %[w]\n\t"
      "add %[a4], %[a4], %[a1]\n\t"
      "ror %[a2], %[a2], #33\n\t"
      "add %[a2], %[a2], %[w]\n\t"
      "ror %[a3], %[a3], #31\n\t"
      "add %[a3], %[a3], %[w]\n\t"
      "subs %[n], %[n], #1\n\t"
      "b.ne 1b"
      : [a1] "+r"(a1), [a2] "+r"(a2), [a3] "+r"(a3), [a4] "+r"(a4),
        [n] "+r"(rounds)
      : [w] "r"(std::uint64_t{WORD}), [k] "r"(XXH_MULTIPLIER)
      : "cc");
}

// CRC32_SlicingBy8K2: the register is xored into the step's first word, its
// four bytes are picked out (UBFX, LSR) and looked up in T7 to T4
// (L1-resident), and the lookups are xored together two by two. One step of 8
// bytes a round.
void chain_crc(std::uint64_t rounds) {
  std::uint32_t crc = 0xFFFFFFFF, a, b, c;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "eor %w[crc], %w[crc], %w[w]\n\t"
      "ubfx %w[a], %w[crc], #0, #8\n\t"
      "ubfx %w[b], %w[crc], #8, #8\n\t"
      "ubfx %w[c], %w[crc], #16, #8\n\t"
      "lsr %w[crc], %w[crc], #24\n\t"
      "ldr %w[a], [%[t7], %w[a], uxtw #2]\n\t"
      "ldr %w[crc], [%[t4], %w[crc], uxtw #2]\n\t"
      "ldr %w[b], [%[t6], %w[b], uxtw #2]\n\t"
      "ldr %w[c], [%[t5], %w[c], uxtw #2]\n\t"
      "eor %w[a], %w[a], %w[crc]\n\t"
      "eor %w[b], %w[b], %w[c]\n\t"
      "eor %w[crc], %w[a], %w[b]\n\t"
      "subs %[n], %[n], #1\n\t"
      "b.ne 1b"
      : [crc] "+r"(crc), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c),
        [n] "+r"(rounds)
      : [w] "r"(WORD), [t4] "r"(crc_tables[4]), [t5] "r"(crc_tables[5]),
        [t6] "r"(crc_tables[6]), [t7] "r"(crc_tables[7])
      : "cc", "memory");
}

BENCHMARK_CAPTURE(BM_Chain, two_lanes, chain_two_lanes, 4, 16)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, three_lanes, chain_three_lanes, 4, 24)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, neon_three_lanes, chain_neon, 4, 96)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, xxh256_lanes, chain_xxh256, 1, 128)
    ->Apply(best_round);
BENCHMARK_CAPTURE(BM_Chain, crc_slice8, chain_crc, 1, 8)->Apply(best_round);

}  // namespace
