// The CRC kernel against the bitwise model. The first input byte picks an
// offset 0..15 and the rest is the block, copied to the end of a heap buffer of
// exactly offset + size bytes, so a read past the block hits ASan's redzone at
// every alignment. The block is hashed again at offsets 0..3 (remainders 0..3
// mod 4, as heap buffers are 16-byte aligned); at offset 0 it also starts its
// buffer, so a read before it is caught too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crc32_model.h"
#include "kernels.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

// The kernel on `block` placed `offset` bytes into a buffer that ends with it.
std::uint32_t crc_at(const char* block, std::uint32_t length, unsigned offset) {
  std::vector<char> buffer(offset + length);
  if (length != 0) std::memcpy(buffer.data() + offset, block, length);
  return CRC32_SlicingBy8K2(buffer.data() + offset, length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build_crc_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) {
    if (CRC32_SlicingBy8K2(nullptr, 0) != 0) std::abort();
    return 0;
  }
  const unsigned offset = data[0] & 15;
  const char* block = reinterpret_cast<const char*>(data + 1);
  const auto length = static_cast<std::uint32_t>(size - 1);

  const std::uint32_t expected = model_crc32(block, length);
  if (crc_at(block, length, offset) != expected) std::abort();
  for (unsigned other = 0; other < 4; ++other) {
    if (crc_at(block, length, other) != expected) std::abort();
  }
  return 0;
}
