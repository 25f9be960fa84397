// XXH_256 against the plain model. Input: 32 bytes of starting digest (fewer
// are padded with zeros and leave no block), one byte whose low four bits are
// an alignment, then the block. Every copy of the block ends exactly at the end
// of its heap allocation, so ASan sees any read past it; at alignment 0 the
// allocation is the block alone, so a read before it shows too. The digest sits
// between canaries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels.h"
#include "xxh256_model.h"

namespace {

// Bytes on either side of the digest that the kernel must not touch.
constexpr unsigned char CANARY = 0x6B;

// The alignments tried besides the one the input names.
constexpr unsigned ALIGNMENTS = 16;

void check(bool ok) {
  if (!ok) std::abort();
}

// The kernel's digest from `start`, with the canaries checked.
Digest kernel_digest(const char* p, std::uint64_t length, const Digest& start) {
  unsigned char area[64];
  std::memset(area, CANARY, sizeof area);
  std::memcpy(area + 16, start.data(), 32);
  XXH_256(p, length, area + 16);
  for (int i = 0; i < 16; ++i) {
    check(area[i] == CANARY && area[48 + i] == CANARY);
  }
  Digest d;
  std::memcpy(d.data(), area + 16, 32);
  return d;
}

// The kernel's digest of the block copied `offset` bytes into an allocation of
// exactly offset + length bytes.
Digest placed_digest(const std::uint8_t* block, std::size_t length,
                     unsigned offset, const Digest& start) {
  // One spare byte keeps malloc(0) from returning null; the block still ends at
  // the allocation's end when it is not empty.
  const std::size_t spare = length == 0 ? 1 : 0;
  char* base = static_cast<char*>(std::malloc(offset + length + spare));
  check(base != nullptr);
  char* p = base + offset;
  if (length != 0) std::memcpy(p, block, length);
  const Digest d = kernel_digest(p, length, start);
  std::free(base);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Digest start{};
  const std::size_t head = size < 32 ? size : 32;
  std::memcpy(start.data(), data, head);
  data += head;
  size -= head;
  unsigned offset = 0;
  if (size != 0) {
    offset = data[0] % ALIGNMENTS;
    ++data;
    --size;
  }

  const Digest once = placed_digest(data, size, offset, start);
  const Digest expected =
      model_xxh256(reinterpret_cast<const char*>(data), size, start);
  check(once == expected);

  // Old bytes 0 to r-1 are overwritten, bytes r to 31 are added to: against a
  // zero start the digest differs by exactly the old bytes from r on.
  const std::size_t r = size <= 32 ? size : (size - 1) % 32 + 1;
  Digest beyond = start;
  std::memset(beyond.data(), 0, r);
  const Digest from_zero = placed_digest(data, size, offset, Digest{});
  for (int j = 0; j < 4; ++j) {
    check(model_word(once.data() + 8 * j) -
              model_word(from_zero.data() + 8 * j) ==
          model_word(beyond.data() + 8 * j));
  }

  // A second call starts from the first one's digest, as the driver's calls do.
  check(placed_digest(data, size, offset, once) ==
        model_xxh256(reinterpret_cast<const char*>(data), size, expected));

  for (unsigned other = 0; other < ALIGNMENTS; ++other) {
    if (other != offset) check(placed_digest(data, size, other, start) == once);
  }
  return 0;
}
