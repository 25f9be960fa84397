// The limits' loops on aarch64, in asm: those of limits_x86_64.cpp in A64,
// with the same names where the load is the same width ("u32", "u64") and
// their own where it is not ("q128"). NEON is part of every aarch64 processor,
// so every loop runs everywhere and there is nothing to ask at run time.
//
//   - Core clock: rounds of 64 dependent one-cycle ADDs; the loop counter runs
//     beside the chain. This is the core clock, not the generic timer that the
//     program's Info2 reports on aarch64.
//   - Read ceilings: the block read front to back with 32-, 64- and 128-bit
//     loads (LDR w, x, q) and nothing else, as one stream and as two.
//
// Under qemu-user these loops run, but what they measure is the emulator.
#include <arm_neon.h>

#include <cstdint>
#include <span>

#include "machine_limits.h"

namespace {

// ---- Read ceilings ----------------------------------------------------------

// Each read loop moves eight loads a round into four scratch registers and does
// nothing else with them. `length` is a multiple of the bytes a round reads.

// 32-bit loads, as the scalar kernels make: 32 bytes a round.
std::uint32_t read_u32(const char* p, std::uint32_t length) {
  const char* end = p + length;
  std::uint32_t x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "ldr %w[x0], [%[p]]\n\t"
      "ldr %w[x1], [%[p], #4]\n\t"
      "ldr %w[x2], [%[p], #8]\n\t"
      "ldr %w[x3], [%[p], #12]\n\t"
      "ldr %w[x0], [%[p], #16]\n\t"
      "ldr %w[x1], [%[p], #20]\n\t"
      "ldr %w[x2], [%[p], #24]\n\t"
      "ldr %w[x3], [%[p], #28]\n\t"
      "add %[p], %[p], #32\n\t"
      "cmp %[p], %[end]\n\t"
      "b.ne 1b"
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
      "ldr %[x0], [%[p]]\n\t"
      "ldr %[x1], [%[p], #8]\n\t"
      "ldr %[x2], [%[p], #16]\n\t"
      "ldr %[x3], [%[p], #24]\n\t"
      "ldr %[x0], [%[p], #32]\n\t"
      "ldr %[x1], [%[p], #40]\n\t"
      "ldr %[x2], [%[p], #48]\n\t"
      "ldr %[x3], [%[p], #56]\n\t"
      "add %[p], %[p], #64\n\t"
      "cmp %[p], %[end]\n\t"
      "b.ne 1b"
      : [p] "+r"(p), [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2),
        [x3] "=&r"(x3)
      : [end] "r"(end)
      : "cc", "memory");
  return static_cast<std::uint32_t>(x0 ^ x1 ^ x2 ^ x3);
}

// 128-bit loads, as the SIMD kernels make: 128 bytes a round.
std::uint32_t read_q128(const char* p, std::uint32_t length) {
  const char* end = p + length;
  uint8x16_t x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "ldr %q[x0], [%[p]]\n\t"
      "ldr %q[x1], [%[p], #16]\n\t"
      "ldr %q[x2], [%[p], #32]\n\t"
      "ldr %q[x3], [%[p], #48]\n\t"
      "ldr %q[x0], [%[p], #64]\n\t"
      "ldr %q[x1], [%[p], #80]\n\t"
      "ldr %q[x2], [%[p], #96]\n\t"
      "ldr %q[x3], [%[p], #112]\n\t"
      "add %[p], %[p], #128\n\t"
      "cmp %[p], %[end]\n\t"
      "b.ne 1b"
      : [p] "+r"(p), [x0] "=&w"(x0), [x1] "=&w"(x1), [x2] "=&w"(x2),
        [x3] "=&w"(x3)
      : [end] "r"(end)
      : "cc", "memory");
  const uint8x16_t x = veorq_u8(veorq_u8(x0, x1), veorq_u8(x2, x3));
  return vgetq_lane_u32(vreinterpretq_u32_u8(x), 0);
}

// The same loads from two streams at once, the block's halves side by side, as
// the kernels with front and back streams read it. Each stream gets half the
// loads of a round.

std::uint32_t read_u32_two_streams(const char* p, std::uint32_t length) {
  const char* mid = p + length / 2;
  const char* q = mid;
  std::uint32_t x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "ldr %w[x0], [%[p]]\n\t"
      "ldr %w[x1], [%[p], #4]\n\t"
      "ldr %w[x2], [%[p], #8]\n\t"
      "ldr %w[x3], [%[p], #12]\n\t"
      "ldr %w[x0], [%[q]]\n\t"
      "ldr %w[x1], [%[q], #4]\n\t"
      "ldr %w[x2], [%[q], #8]\n\t"
      "ldr %w[x3], [%[q], #12]\n\t"
      "add %[p], %[p], #16\n\t"
      "add %[q], %[q], #16\n\t"
      "cmp %[p], %[mid]\n\t"
      "b.ne 1b"
      : [p] "+&r"(p), [q] "+&r"(q), [x0] "=&r"(x0), [x1] "=&r"(x1),
        [x2] "=&r"(x2), [x3] "=&r"(x3)
      : [mid] "r"(mid)
      : "cc", "memory");
  return static_cast<std::uint32_t>(x0 ^ x1 ^ x2 ^ x3);
}

std::uint32_t read_q128_two_streams(const char* p, std::uint32_t length) {
  const char* mid = p + length / 2;
  const char* q = mid;
  uint8x16_t x0, x1, x2, x3;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      "ldr %q[x0], [%[p]]\n\t"
      "ldr %q[x1], [%[p], #16]\n\t"
      "ldr %q[x2], [%[p], #32]\n\t"
      "ldr %q[x3], [%[p], #48]\n\t"
      "ldr %q[x0], [%[q]]\n\t"
      "ldr %q[x1], [%[q], #16]\n\t"
      "ldr %q[x2], [%[q], #32]\n\t"
      "ldr %q[x3], [%[q], #48]\n\t"
      "add %[p], %[p], #64\n\t"
      "add %[q], %[q], #64\n\t"
      "cmp %[p], %[mid]\n\t"
      "b.ne 1b"
      : [p] "+&r"(p), [q] "+&r"(q), [x0] "=&w"(x0), [x1] "=&w"(x1),
        [x2] "=&w"(x2), [x3] "=&w"(x3)
      : [mid] "r"(mid)
      : "cc", "memory");
  const uint8x16_t x = veorq_u8(veorq_u8(x0, x1), veorq_u8(x2, x3));
  return vgetq_lane_u32(vreinterpretq_u32_u8(x), 0);
}

constexpr ReadLoopDef READ_LOOPS[] = {
    {"u32", read_u32, 32, nullptr},
    {"u64", read_u64, 64, nullptr},
    {"q128", read_q128, 128, nullptr},
    {"u32x2", read_u32_two_streams, 32, nullptr},
    {"q128x2", read_q128_two_streams, 128, nullptr},
};

}  // namespace

std::span<const ReadLoopDef> read_loops() { return READ_LOOPS; }

// 128-bit NEON loads are the widest every aarch64 processor has (SVE's are not
// yet among the loops).
std::uint32_t read_widest(const char* p, std::uint32_t length) {
  return read_q128(p, length);
}

const char* widest_read_name() { return "q128"; }

bool has_avx2() { return false; }

bool has_avx512() { return false; }

// `rounds` rounds of ADDS_PER_ROUND dependent adds; returns the sum (the add
// count).
std::uint64_t add_chain(std::uint64_t rounds) {
  std::uint64_t x = 0;
  asm volatile(
      ".p2align 6\n"
      "1:\n\t"
      ".rept %c[adds]\n\t"
      "add %[x], %[x], #1\n\t"
      ".endr\n\t"
      "subs %[n], %[n], #1\n\t"
      "b.ne 1b"
      : [x] "+r"(x), [n] "+r"(rounds)
      : [adds] "i"(ADDS_PER_ROUND)
      : "cc");
  return x;
}
