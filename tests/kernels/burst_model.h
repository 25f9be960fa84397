// A plain reference model of the two burst-read kernels, written from their
// definitions alone and sharing no code with kernels/: words are assembled
// byte by byte, the streams are walked by offsets from the block's start, and
// every step is made, although only the last one shows in the result. The
// unit tests hold the kernels to it.
//
// Each model can record a Trace of its walk, so the tests can check the
// stream geometry that the kernels do not expose.
#ifndef HASHBENCH_TESTS_BURST_MODEL_H_
#define HASHBENCH_TESTS_BURST_MODEL_H_

#include <cstddef>
#include <cstdint>

namespace burst_model {

// The four words start at the FNV-1a offset basis.
constexpr std::uint32_t kStart = 0x811C9DC5;

struct Trace {
  std::uint32_t steps = 0;      // steps made
  std::size_t last_front = 0;   // the last byte the front stream read
  std::size_t back_offset = 0;  // d: the first byte the back stream read
  std::size_t last_back = 0;    // the last byte the back stream read
};

// The little-endian word at offset i of the block b.
inline std::uint32_t u32(const unsigned char* b, std::size_t i) {
  return std::uint32_t{b[i]} | std::uint32_t{b[i + 1]} << 8 |
         std::uint32_t{b[i + 2]} << 16 | std::uint32_t{b[i + 3]} << 24;
}

inline const unsigned char* bytes(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}

// BURST_Read_4DWORDS: while 16 bytes or more remain, the four words at the
// position replace the last ones; the result is the four words xored.
inline std::uint32_t four_dwords(const char* p, std::size_t length,
                                 Trace* t = nullptr) {
  const unsigned char* b = bytes(p);
  std::uint32_t x[4] = {kStart, kStart, kStart, kStart};
  std::size_t position = 0;
  for (std::size_t remaining = length; remaining >= 16; remaining -= 16) {
    for (std::size_t k = 0; k < 4; ++k) x[k] = u32(b, position + 4 * k);
    position += 16;
    if (t != nullptr) {
      ++t->steps;
      t->last_front = position - 1;
    }
  }
  return x[0] ^ x[1] ^ x[2] ^ x[3];
}

// BURST_Read_8DWORDSi: n = length / 32 + 1 steps, the back stream d = length -
// 16n bytes behind the front one; step s loads the front words at 16s and the
// back words at d + 16s and keeps their xors. Below 16 bytes there is no back
// stream: the kernel reads nothing and gives 0.
inline std::uint32_t eight_dwords_i(const char* p, std::size_t length,
                                    Trace* t = nullptr) {
  if (length < 16) return 0;
  const unsigned char* b = bytes(p);
  const std::size_t n = length / 32 + 1, d = length - 16 * n;
  std::uint32_t x[4] = {};
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t front = 16 * s, back = d + 16 * s;
    for (std::size_t k = 0; k < 4; ++k)
      x[k] = u32(b, front + 4 * k) ^ u32(b, back + 4 * k);
    if (t != nullptr) {
      ++t->steps;
      t->last_front = front + 15;
      t->back_offset = d;
      t->last_back = back + 15;
    }
  }
  return x[0] ^ x[1] ^ x[2] ^ x[3];
}

}  // namespace burst_model

#endif  // HASHBENCH_TESTS_BURST_MODEL_H_
