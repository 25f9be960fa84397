// The limits the kernels' figures are held against, measured in the same run:
// the core clock, each kernel's dependency-chain bound and the read ceiling of
// each block length.
//
// The machine has no performance counters to read, so every limit is a loop
// timed like the kernels:
//
//   - Core clock: rounds of 64 dependent one-cycle integer adds. Each add
//     waits for the one before, so a round takes 64 cycles whatever the
//     processor's width; the loop counter runs beside the chain.
//   - Chain bounds: the loop-carried chain of a kernel's step and nothing else:
//     no loads from the block, no loop-invariant work. The word a step takes
//     in is a register that never changes, which leaves the latencies on the
//     chain as they are. A chain's bound in bytes per second is its steps per
//     second times the bytes the kernel takes in per step.
//   - Read ceilings: the block read front to back with 4-, 8-, 16- and 32-byte
//     loads and nothing else, as one stream and as two (the block's halves side
//     by side, as the kernels with front and back streams read it). The 32-bit
//     loop is what the scalar kernels' plain loads can reach; the AVX2 loop is
//     the most the machine reads in a cycle, and runs only where the processor
//     has AVX2. Beyond L1 the block's memory level sets the ceilings.
//
// All of them are asm, so that they are the same loops whichever compiler
// builds them and none can be folded. Each loop starts on a 64-byte boundary:
// on this machine a hot loop that straddles one can run up to twice as slow,
// and a limit must not depend on where a build puts it.
//
// Which chain and which ceiling bound a kernel is set out in
// docs/performance.md; tools/perf_table.py applies it to a run's JSON.
#include <benchmark/benchmark.h>
#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>

#include <chrono>
#include <cstdint>

#include "bench.h"
#include "kernels.h"

namespace {

// ---- Core clock -------------------------------------------------------------

constexpr std::uint64_t ADDS_PER_ROUND = 64;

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

// Rounds per calibration window: about 8.4 million cycles, a few milliseconds.
constexpr std::uint64_t WINDOW_ROUNDS = 1 << 17;
// The fastest window counts: a slow one was shared with another process.
constexpr int WINDOWS = 15;

// The core clock as a benchmark of its own, so that a run shows how steady it
// stayed: "cycles" per second.
void BM_CoreClock(benchmark::State& state) {
  constexpr std::uint64_t rounds = 1024;
  for (auto _ : state) {
    std::uint64_t adds = add_chain(rounds);
    benchmark::DoNotOptimize(adds);
  }
  state.counters["cycles"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * rounds * ADDS_PER_ROUND,
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CoreClock)->Apply(best_round);

// ---- Chain bounds -----------------------------------------------------------

// The FNV1A_ kernels' start value and multiplier.
constexpr std::uint32_t OFFSET_BASIS = 0x811C9DC5;
constexpr std::uint32_t PRIME = 709607;
// XXH_256's multiplier.
constexpr std::uint64_t K = 0x9E3779B97F4A7BB9;
// A word that a step takes in; any value will do.
constexpr std::uint32_t WORD = 0x9E3779B9;

using Chain = void (*)(std::uint64_t rounds);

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

// Runs `chain` and reports it as the kernel would run if nothing but the chain
// held it back: `bytes_per_step` at the chain's steps per second, and the
// cycles a step takes.
void BM_Chain(benchmark::State& state, Chain chain, int steps_per_round,
              int bytes_per_step) {
  constexpr std::uint64_t rounds = 1024;
  const auto start = Clock::now();
  for (auto _ : state) chain(rounds);
  const double seconds = seconds_since(start);
  set_rates(
      state,
      static_cast<std::int64_t>(rounds) * steps_per_round * bytes_per_step,
      seconds);
  const double steps =
      static_cast<double>(state.iterations()) * rounds * steps_per_round;
  state.counters["cycles/step"] = seconds * core_hz / steps;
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

// ---- Read ceilings ----------------------------------------------------------

using Reader = std::uint64_t (*)(const char* p, std::size_t length);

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

void BM_Read(benchmark::State& state, Reader reader, bool needs_avx2) {
  if (needs_avx2 && !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const auto length = static_cast<std::size_t>(state.range(0));
  const auto start = Clock::now();
  for (auto _ : state) {
    std::uint64_t result = reader(zero_block, length);
    benchmark::DoNotOptimize(result);
  }
  set_rates(state, state.range(0), seconds_since(start));
}

BENCHMARK_CAPTURE(BM_Read, u32, read_u32, false)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, u64, read_u64, false)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, xmm, read_xmm, false)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, ymm, read_ymm, true)->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, u32x2, read_u32_two_streams, false)
    ->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, xmmx2, read_xmm_two_streams, false)
    ->Apply(block_lengths);
BENCHMARK_CAPTURE(BM_Read, ymmx2, read_ymm_two_streams, true)
    ->Apply(block_lengths);

}  // namespace

double measure_core_hz() {
  add_chain(WINDOW_ROUNDS);  // wake the core up to its running clock
  double best = 0;
  for (int i = 0; i < WINDOWS; ++i) {
    const auto start = Clock::now();
    const std::uint64_t adds = add_chain(WINDOW_ROUNDS);
    const double hz = static_cast<double>(adds) / seconds_since(start);
    if (hz > best) best = hz;
  }
  return best;
}

bool upper_state_dirty() {
  // XGETBV with ECX = 1 reads XINUSE, the state components not in their initial
  // state; CPUID leaf 0xD, subleaf 1, EAX bit 2 says it exists. AVX support
  // implies XGETBV is enabled.
  unsigned eax, ebx, ecx, edx;
  if (!__builtin_cpu_supports("avx")) return false;
  if (__get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) == 0 || (eax & 4) == 0)
    return false;
  std::uint32_t in_use, high;
  asm volatile("xgetbv" : "=a"(in_use), "=d"(high) : "c"(1));
  return (in_use & 4) != 0;
}

void clear_upper_state() {
  if (__builtin_cpu_supports("avx")) asm volatile("vzeroupper");
}
