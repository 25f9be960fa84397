// Fuzzes FNV1A_CorvennaTRIADiiXMM and FNV1A_Suvelle against the portable model
// of their vector path, and against FNV1A_CorvennaTRIADii below the thresholds.
//
// Input: the first byte (if any) picks an offset 0 to 15, the rest is the
// block. The block is hashed from a heap buffer of exactly its size, so that
// ASan sees any read outside it, and again at the offset, to reach every
// alignment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels.h"
#include "simd_model.h"

namespace {

// Where each kernel leaves FNV1A_CorvennaTRIADii for its vector path.
constexpr std::uint32_t XMM_THRESHOLD = 96;
constexpr std::uint32_t SUVELLE_THRESHOLD = 192;

// Stops the run, so that libFuzzer keeps the input, when a fact fails.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::size_t offset = size == 0 ? 0 : data[0] % 16;
  const std::size_t skip = size == 0 ? 0 : 1;
  const auto length = static_cast<std::uint32_t>(size - skip);

  char* exact = new char[length];
  if (length != 0) std::memcpy(exact, data + skip, length);
  // The same bytes at `offset` past new[]'s alignment, ending the allocation.
  char* shifted_buffer = new char[offset + length];
  char* shifted = shifted_buffer + offset;
  if (length != 0) std::memcpy(shifted, data + skip, length);

  const std::uint32_t scalar = FNV1A_CorvennaTRIADii(exact, length);
  const std::uint32_t xmm = FNV1A_CorvennaTRIADiiXMM(exact, length);
  const std::uint32_t suvelle = FNV1A_Suvelle(exact, length);
  check(xmm == (length < XMM_THRESHOLD ? scalar : model_xmm(exact, length)));
  check(suvelle ==
        (length < SUVELLE_THRESHOLD ? scalar : model_suvelle(exact, length)));
  check(FNV1A_CorvennaTRIADiiXMM(shifted, length) == xmm);
  check(FNV1A_Suvelle(shifted, length) == suvelle);

  delete[] shifted_buffer;
  delete[] exact;
  return 0;
}
