// A model of the CRC kernel with no tables: the register is shifted one bit at
// a time, as the polynomial division is written on paper. Also the CRC tables,
// each entry computed bit by bit from what it means rather than from another
// table. Shared by the unit test and the fuzzer.
#ifndef HASHBENCH_TESTS_CRC32_MODEL_H_
#define HASHBENCH_TESTS_CRC32_MODEL_H_

#include <cstddef>
#include <cstdint>

// x^32 + x^29 + x^18 + x^14 + x^3 + 1, least significant bit first: x^e is bit
// 31 - e (x^32 is implied).
constexpr std::uint32_t MODEL_POLY = (1u << (31 - 0)) | (1u << (31 - 3)) |
                                     (1u << (31 - 14)) | (1u << (31 - 18)) |
                                     (1u << (31 - 29));

// One bit of division: shift right; xor in the polynomial if a 1 fell out.
inline std::uint32_t model_shift_bit(std::uint32_t reg) {
  return (reg & 1) != 0 ? (reg >> 1) ^ MODEL_POLY : reg >> 1;
}

// The register after the bytes [p, p + length) are shifted into `reg`.
inline std::uint32_t model_crc_update(std::uint32_t reg, const char* p,
                                      std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    reg ^= static_cast<unsigned char>(p[i]);
    for (int bit = 0; bit < 8; ++bit) reg = model_shift_bit(reg);
  }
  return reg;
}

// The CRC of [p, p + length): all-ones start, complemented result.
inline std::uint32_t model_crc32(const char* p, std::size_t length) {
  return model_crc_update(0xFFFFFFFF, p, length) ^ 0xFFFFFFFF;
}

// Tk[i]: the byte i and then k zero bytes shifted into a zero register.
inline std::uint32_t model_table_entry(unsigned k, unsigned i) {
  std::uint32_t reg = i;
  for (unsigned bit = 0; bit < 8 * (k + 1); ++bit) reg = model_shift_bit(reg);
  return reg;
}

#endif  // HASHBENCH_TESTS_CRC32_MODEL_H_
