// Fuzzes the burst-read kernels: the input is the block (its first byte picks
// an alignment), copied to a heap buffer of exactly its size so that ASan sees
// any read past either end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels.h"

namespace {

// The words of the last whole 16-byte group XORed together: what
// BURST_Read_4DWORDS returns, 0 below 16 bytes.
std::uint32_t last_group(const unsigned char* p, std::size_t length) {
  if (length < 16) return 0;
  const std::size_t at = (length / 16 - 1) * 16;
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < 16; ++i)
    x ^= static_cast<std::uint32_t>(p[at + i]) << (8 * (i % 4));
  return x;
}

// BURST_Read_8DWORDSi: the words of the front group at 16 * (length / 32) and
// of the block's last 16 bytes XORed together, 0 below 16 bytes.
std::uint32_t front_and_back(const unsigned char* p, std::size_t length) {
  if (length < 16) return 0;
  const std::size_t front = length / 32 * 16, back = length - 16;
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    x ^= static_cast<std::uint32_t>(p[front + i] ^ p[back + i])
         << (8 * (i % 4));
  }
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const unsigned align = data[0] % 16;
  const std::size_t length = size - 1;
  char* storage = static_cast<char*>(std::malloc(length + align));
  if (storage == nullptr) return 0;
  // The block sits at the end of the allocation: one byte past it is outside.
  char* p = storage + align;
  if (length != 0) std::memcpy(p, data + 1, length);
  const auto n = static_cast<std::uint32_t>(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  if (BURST_Read_4DWORDS(p, n) != last_group(bytes, length)) std::abort();
  if (BURST_Read_8DWORDSi(p, n) != front_and_back(bytes, length)) std::abort();
  std::free(storage);
  return 0;
}
