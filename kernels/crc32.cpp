// CRC-32 over the polynomial K2, x^32 + x^29 + x^18 + x^14 + x^3 + 1, eight
// bytes a step.
//
// The CRC is the reflected kind: bits enter least significant first, so bit 0
// of the register is the coefficient of x^31 and a right shift multiplies by x.
// Feeding one byte b into the register c is c' = (c >> 8) ^ T0[(c ^ b) & 0xFF],
// where T0[i] is the register after the byte i has been shifted into a zero
// register, i.e. i * x^32 mod P.
//
// The CRC is linear over GF(2), so a byte's contribution can be carried through
// later zero bytes on its own: Tk[i] = i * x^(32 + 8k) mod P is T0[i] pushed
// through k more zero bytes, one byte-step from T(k-1)[i]. In a step of eight
// bytes, the register is xored into the first four; then each of the eight
// bytes is followed by j bytes of the step (j = 7 for the first, 0 for the
// last), so it goes through Tj, and the new register is the xor of the eight
// lookups.
//
// Why slicing by 8: the byte-at-a-time loop chains every lookup on the one
// before it. Here the eight lookups of a step depend only on the two loaded
// words, so they issue in parallel, and the second word's four do not depend
// on the register at all. What chains one step to the next is the register
// xored into the first word, that word's four lookups (a byte picked out, then
// an L1 load) and the xors that join them.
//
// The loop keeps that chain short. Between steps it carries the register
// already xored into the next first word, which by associativity is
//   (lookups of lo) xor ((lookups of hi) xor next word),
// and the right-hand part is ready long before the lookups of lo. It is joined
// first with the two lookups whose byte takes one instruction to pick out
// (bits 0-7 and 24-31), the two that take a shift and a zero-extension are
// joined with each other, and then the two sums: a lookup and two xors, about
// 9 cycles a step. Written as one expression, the eight lookups become a
// serial chain of xors with memory operands in both compilers, 13 to 14
// cycles; empty asm statements keep the partial sums whole, and emit no
// instruction. The eight tables are 8 KiB and stay in L1 beside the streaming
// data.
#include <cstdint>

#include "kernels.h"
#include "load.h"

// crc_tables[k] is Tk; zero until build_crc_tables() runs.
std::uint32_t crc_tables[8][256];

namespace {

// K2 reflected: the term x^e is bit 31 - e (0x20044009 most significant first).
constexpr std::uint32_t POLY = 0x90022004;

static_assert(sizeof crc_tables == 8192,
              "eight tables of 256 32-bit entries, 8 KiB");

// One byte into the register through T0.
inline std::uint32_t crc_byte(std::uint32_t crc, char b) {
  return (crc >> 8) ^
         crc_tables[0][(crc ^ static_cast<unsigned char>(b)) & 0xFF];
}

// The lookups of a step's first word, through T7 (lowest byte) to T4.
inline std::uint32_t lookups_lo(std::uint32_t lo) {
  return (crc_tables[7][lo & 0xFF] ^ crc_tables[6][(lo >> 8) & 0xFF]) ^
         (crc_tables[5][(lo >> 16) & 0xFF] ^ crc_tables[4][lo >> 24]);
}

// The lookups of a step's second word, through T3 (lowest byte) to T0.
inline std::uint32_t lookups_hi(std::uint32_t hi) {
  return (crc_tables[3][hi & 0xFF] ^ crc_tables[2][(hi >> 8) & 0xFF]) ^
         (crc_tables[1][(hi >> 16) & 0xFF] ^ crc_tables[0][hi >> 24]);
}

// An empty asm that claims to change x: the compilers cannot re-associate
// across it, so a partial sum stays one value. It emits no instruction.
inline void keep_whole(std::uint32_t& x) { asm("" : "+r"(x)); }

}  // namespace

// T0 by the bit loop, then each Tk from T(k-1) through one more zero byte.
void build_crc_tables() {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) != 0 ? (c >> 1) ^ POLY : c >> 1;
    crc_tables[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = crc_tables[0][i];
    for (int k = 1; k < 8; ++k) {
      c = (c >> 8) ^ crc_tables[0][c & 0xFF];
      crc_tables[k][i] = c;
    }
  }
}

// Head bytes to a 4-byte boundary, 8-byte steps through T7..T0, tail bytes.
std::uint32_t CRC32_SlicingBy8K2(const char* p, std::uint32_t length) {
  std::uint32_t crc = 0xFFFFFFFF;

  // The head brings the body's loads onto 4-byte boundaries, so none splits a
  // cache line.
  std::uint32_t head =
      static_cast<std::uint32_t>(-reinterpret_cast<std::uintptr_t>(p) & 3);
  if (head > length) head = length;
  length -= head;
  for (; head != 0; --head) crc = crc_byte(crc, *p++);

  std::uint32_t n = length / 8;
  if (n != 0) {
    // The step's first word with the register in it.
    std::uint32_t lo = load_u32(p) ^ crc;
    // Every step but the last: carry the register into the next first word.
    for (; n != 1; --n) {
      const std::uint32_t hi = load_u32(p + 4);
      p += 8;
      std::uint32_t ahead = lookups_hi(hi) ^ load_u32(p);
      keep_whole(ahead);
      std::uint32_t quick =
          (crc_tables[7][lo & 0xFF] ^ crc_tables[4][lo >> 24]) ^ ahead;
      keep_whole(quick);
      std::uint32_t slow =
          crc_tables[6][(lo >> 8) & 0xFF] ^ crc_tables[5][(lo >> 16) & 0xFF];
      keep_whole(slow);
      lo = quick ^ slow;
    }
    // The last step forms the register.
    const std::uint32_t hi = load_u32(p + 4);
    p += 8;
    crc = lookups_lo(lo) ^ lookups_hi(hi);
  }

  for (std::uint32_t tail = length % 8; tail != 0; --tail)
    crc = crc_byte(crc, *p++);
  return crc ^ 0xFFFFFFFF;
}
