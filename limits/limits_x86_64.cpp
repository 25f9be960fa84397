// The limits' loops on x86-64, in asm: the add chain of the core clock, and
// the read ceilings with 4-, 8-, 16-, 32- and 64-byte loads, as one stream and
// as two. The 32-byte (AVX2) and 64-byte (AVX-512) loops run only where the
// processor and the operating system have them; which they have is asked here,
// at run time (the build is for baseline x86-64).
#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <span>

#include "machine_limits.h"

namespace {

// ---- Read ceilings ----------------------------------------------------------

// Each read loop moves eight loads a round into registers and does nothing else
// with them. The loads go to four scratch registers, renamed apart, so none
// waits for another. Every loop starts on a 64-byte boundary and fits in 64
// bytes: a loop that straddles one runs up to twice as slow here, and the
// ceiling must not depend on where a build happens to put it. `length` is a
// multiple of the bytes a round reads.

// 32-bit loads, as the scalar kernels make: 32 bytes a round.
std::uint32_t read_u32(const char* p, std::uint32_t length) {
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
  return static_cast<std::uint32_t>(x0 ^ x1 ^ x2 ^ x3);
}

// 64-bit loads, as XXH_256 makes: 64 bytes a round.
std::uint32_t read_u64(const char* p, std::uint32_t length) {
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
  return static_cast<std::uint32_t>(x0 ^ x1 ^ x2 ^ x3);
}

// 16-byte SSE2 loads, as the SIMD kernels make: 128 bytes a round. The block is
// 64-byte aligned.
std::uint32_t read_xmm(const char* p, std::uint32_t length) {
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
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
}

// 32-byte AVX2 loads: 256 bytes a round. Compiled for AVX2 alone, and called
// only where the processor has it; VZEROUPPER at the end leaves the upper
// halves clean for the SSE2 code that follows.
__attribute__((target("avx2"))) std::uint32_t read_ymm(const char* p,
                                                       std::uint32_t length) {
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
  const auto result = static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded));
  _mm256_zeroupper();
  return result;
}

// The same loads from two streams at once, the block's halves side by side, as
// the kernels with front and back streams read it: beyond L1 two streams can
// fetch more than one. Each stream gets half the loads of a round.

std::uint32_t read_u32_two_streams(const char* p, std::uint32_t length) {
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
  return static_cast<std::uint32_t>(x0 ^ x1 ^ x2 ^ x3);
}

std::uint32_t read_xmm_two_streams(const char* p, std::uint32_t length) {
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
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
}

__attribute__((target("avx2"))) std::uint32_t read_ymm_two_streams(
    const char* p, std::uint32_t length) {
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
  const auto result = static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded));
  _mm256_zeroupper();
  return result;
}

// 64-byte AVX-512 loads: 256 bytes a round, four loads into four registers, so
// that the loop fits in 64 bytes (eight would not, with the 512-byte step's
// 32-bit immediate). The registers are named, not left to the compiler, and
// the fold is asm too: nothing outside the asm holds a 64-byte vector, so the
// compiler never spills one (which Windows' 16-byte stack alignment would not
// allow). VZEROUPPER at the end leaves the upper halves clean.
std::uint32_t read_zmm(const char* p, std::uint32_t length) {
  const char* end = p + length;
  std::uint32_t folded;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "vmovdqa64 (%[p]), %%zmm0\n\t"
      "vmovdqa64 64(%[p]), %%zmm1\n\t"
      "vmovdqa64 128(%[p]), %%zmm2\n\t"
      "vmovdqa64 192(%[p]), %%zmm3\n\t"
      "addq $256, %[p]\n\t"
      "cmpq %[p], %[end]\n\t"
      "jne 1b\n\t"
      "vpxorq %%zmm1, %%zmm0, %%zmm0\n\t"
      "vpxorq %%zmm3, %%zmm2, %%zmm2\n\t"
      "vpxorq %%zmm2, %%zmm0, %%zmm0\n\t"
      "vextracti64x4 $1, %%zmm0, %%ymm1\n\t"
      "vpxor %%ymm1, %%ymm0, %%ymm0\n\t"
      "vextracti128 $1, %%ymm0, %%xmm1\n\t"
      "vpxor %%xmm1, %%xmm0, %%xmm0\n\t"
      "vmovd %%xmm0, %[folded]\n\t"
      "vzeroupper"
      : [p] "+r"(p), [folded] "=r"(folded)
      : [end] "r"(end)
      : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3");
  return folded;
}

std::uint32_t read_zmm_two_streams(const char* p, std::uint32_t length) {
  const char* mid = p + length / 2;
  const char* q = mid;
  std::uint32_t folded;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "vmovdqa64 (%[p]), %%zmm0\n\t"
      "vmovdqa64 64(%[p]), %%zmm1\n\t"
      "vmovdqa64 (%[q]), %%zmm2\n\t"
      "vmovdqa64 64(%[q]), %%zmm3\n\t"
      "subq $-128, %[p]\n\t"
      "subq $-128, %[q]\n\t"
      "cmpq %[p], %[mid]\n\t"
      "jne 1b\n\t"
      "vpxorq %%zmm1, %%zmm0, %%zmm0\n\t"
      "vpxorq %%zmm3, %%zmm2, %%zmm2\n\t"
      "vpxorq %%zmm2, %%zmm0, %%zmm0\n\t"
      "vextracti64x4 $1, %%zmm0, %%ymm1\n\t"
      "vpxor %%ymm1, %%ymm0, %%ymm0\n\t"
      "vextracti128 $1, %%ymm0, %%xmm1\n\t"
      "vpxor %%xmm1, %%xmm0, %%xmm0\n\t"
      "vmovd %%xmm0, %[folded]\n\t"
      "vzeroupper"
      : [p] "+&r"(p), [q] "+&r"(q), [folded] "=r"(folded)
      : [mid] "r"(mid)
      : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3");
  return folded;
}

// The widest one-stream loop, picked once before main() runs.
ReadLoop pick_widest() {
  if (has_avx512()) return read_zmm;
  if (has_avx2()) return read_ymm;
  return read_xmm;
}
const ReadLoop widest = pick_widest();

constexpr ReadLoopDef READ_LOOPS[] = {
    {"u32", read_u32, 32, nullptr},
    {"u64", read_u64, 64, nullptr},
    {"xmm", read_xmm, 128, nullptr},
    {"ymm", read_ymm, 256, has_avx2},
    {"zmm", read_zmm, 256, has_avx512},
    {"u32x2", read_u32_two_streams, 32, nullptr},
    {"xmmx2", read_xmm_two_streams, 128, nullptr},
    {"ymmx2", read_ymm_two_streams, 256, has_avx2},
    {"zmmx2", read_zmm_two_streams, 256, has_avx512},
};

}  // namespace

std::span<const ReadLoopDef> read_loops() { return READ_LOOPS; }

std::uint32_t read_widest(const char* p, std::uint32_t length) {
  return widest(p, length);
}

const char* widest_read_name() {
  if (widest == read_zmm) return "zmm";
  if (widest == read_ymm) return "ymm";
  return "xmm";
}

// __builtin_cpu_supports checks the operating system's support too (the
// registers' state enabled in XCR0), not only CPUID's bits. The features are
// read by a constructor of the runtime's; reading them first here makes a call
// from another constructor safe as well.
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0;
}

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
