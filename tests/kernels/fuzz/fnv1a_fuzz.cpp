// libFuzzer target for the scalar FNV1A kernels (FNV1A_Talvane, FNV1A_Delmarth,
// FNV1A_CorvennaTRIAD, FNV1A_CorvennaTRIADii).
//
// The first input byte (if any) picks an alignment 0..15; the rest is the
// block. For each alignment k the block is copied to offset k of a heap buffer
// of exactly k + length bytes, so it ends flush against ASan's redzone and any
// read past its end is reported; at k = 0 the buffer is exactly the block, with
// redzones on both sides. At the chosen alignment every kernel must equal the
// plain model and the short-block identities must hold; at every alignment the
// results must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fnv1a_model.h"
#include "kernels.h"

namespace {

struct Results {
  std::uint32_t talvane, delmarth, triad, triad_ii;
  bool operator==(const Results&) const = default;
};

Results run_all(const char* p, std::uint32_t length) {
  return {FNV1A_Talvane(p, length), FNV1A_Delmarth(p, length),
          FNV1A_CorvennaTRIAD(p, length), FNV1A_CorvennaTRIADii(p, length)};
}

[[noreturn]] void fail(const char* what, std::size_t length, unsigned align) {
  std::fprintf(stderr, "fnv1a_fuzz: %s (length %zu, alignment %u)\n", what,
               length, align);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const unsigned chosen = size != 0 ? data[0] % 16 : 0;
  const std::uint8_t* block = size != 0 ? data + 1 : data;
  const std::size_t length = size != 0 ? size - 1 : 0;
  const auto len32 = static_cast<std::uint32_t>(length);

  Results at_zero{};
  for (unsigned align = 0; align < 16; ++align) {
    const std::unique_ptr<char[]> buffer(new char[align + length]);
    char* p = buffer.get() + align;
    if (length != 0) std::memcpy(p, block, length);
    const Results r = run_all(p, len32);
    if (align == 0) {
      at_zero = r;
    } else if (!(r == at_zero)) {
      fail("results depend on alignment", length, align);
    }
    if (align != chosen) continue;
    if (r.talvane != fnv1a_model::talvane(p, length))
      fail("Talvane != model", length, align);
    if (r.delmarth != fnv1a_model::delmarth(p, length))
      fail("Delmarth != model", length, align);
    if (r.triad != fnv1a_model::triad(p, length))
      fail("TRIAD != model", length, align);
    if (r.triad_ii != fnv1a_model::triad_ii(p, length))
      fail("TRIADii != model", length, align);
    if (length < 24 && (r.triad != r.talvane || r.triad_ii != r.talvane)) {
      fail("TRIAD kernels != Talvane below 24 bytes", length, align);
    }
    if (length < 16 && r.delmarth != r.talvane) {
      fail("Delmarth != Talvane below 16 bytes", length, align);
    }
  }
  return 0;
}
