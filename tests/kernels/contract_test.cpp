// What every kernel of the table owes, one row per kernel: it equals its
// reference model at alignments 0 to 15 over lengths 0 to 1100 and a few long
// ones, it reads nothing outside a block flush against a guard page on either
// side, and nothing outside the driver's four blocks. A kernel added to the
// table without a row here does not compile (the static_assert below). The
// families' own tests (check values, what a result depends on) stay in their
// files.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "burst_model.h"
#include "crc32_model.h"
#include "fnv1a_model.h"
#include "kernel_table.h"
#include "kernels.h"
#include "simd_model.h"
#include "sweeps.h"
#include "xxh256_model.h"

namespace {

// A kernel's result in one shape for both forms: a 32-bit result is word 0, a
// digest its four little-endian words.
struct Outcome {
  std::array<std::uint64_t, 4> words{};
  bool digest = false;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend void PrintTo(const Outcome& o, std::ostream* os) {
    *os << std::hex << std::uppercase << "0x" << o.words[0];
    for (std::size_t j = 1; o.digest && j < o.words.size(); ++j)
      *os << " 0x" << o.words[j];
  }
};

Outcome of_result(std::uint32_t result) { return {{result}, false}; }

Outcome of_digest(const Digest& d) {
  Outcome o{{}, true};
  for (std::size_t j = 0; j < o.words.size(); ++j)
    o.words[j] = model_word(d.data() + 8 * j);
  return o;
}

// The digest a call starts from, 32 bytes made from the length: the sweeps see
// the old digest take part in the tails, as the driver's calls do.
Digest start_digest(std::uint32_t length) {
  const auto bytes = random_block(32, length);
  Digest d;
  std::memcpy(d.data(), bytes.data(), d.size());
  return d;
}

// The table's kernel on the bytes, a digest kernel from start_digest(length).
Outcome call(const KernelDef& def, const char* p, std::uint32_t length) {
  if (!writes_digest(def)) return of_result(kernel_of(def)(p, length));
  Digest d = start_digest(length);
  digest_of(def)(p, length, d.data());
  return of_digest(d);
}

using Reference = Outcome (*)(const char* p, std::uint32_t length);

// The references, one form per model family.
template <auto model>
Outcome traced(const char* p, std::uint32_t length) {
  return of_result(model(p, length, nullptr));
}

template <auto model>
Outcome plain(const char* p, std::uint32_t length) {
  return of_result(model(p, length));
}

// A SIMD kernel is FNV1A_CorvennaTRIADii below its threshold and its vector
// model from there up.
template <auto model, std::uint32_t threshold>
Outcome vector_path(const char* p, std::uint32_t length) {
  return of_result(length < threshold ? FNV1A_CorvennaTRIADii(p, length)
                                      : model(p, length));
}

Outcome xxh256_from_start(const char* p, std::uint32_t length) {
  return of_digest(model_xxh256(p, length, start_digest(length)));
}

// The driver's blocks are multiples of 32 bytes, so the old digest takes no
// part: the kernel from any digest gives the model's from zero.
Outcome xxh256_from_zero(const char* p, std::uint32_t length) {
  return of_digest(model_xxh256(p, length, Digest{}));
}

// The CRCs of the driver's zero blocks, from the bitwise model, which takes
// longer than the rest of the test over 64 MB.
Outcome crc32_of_zeros(const char*, std::uint32_t length) {
  switch (length) {
    case 0x4000:
      return of_result(0xC03B8071);
    case 0x20000:
      return of_result(0x62B03699);
    case 0x200000:
      return of_result(0x5486BA10);
    case 0x4000000:
      return of_result(0x94708714);
  }
  ADD_FAILURE() << "no CRC of " << length << " zero bytes";
  return {};
}

struct Row {
  std::string_view kernel;  // its name in KERNEL_TABLE
  Reference model;
  // The model on the driver's zero blocks, where it is not `model` itself.
  Reference driver_blocks_model;
  // Lengths beyond 0 to 1100 for the alignment sweep (0: none).
  std::uint32_t more[4];
  // The seeds of the random blocks of the alignment and guard-page sweeps.
  std::uint32_t alignment_seed;
  std::uint32_t guard_seed;
  friend void PrintTo(const Row& row, std::ostream* os) { *os << row.kernel; }
};

constexpr std::uint32_t XMM_THRESHOLD = 96;
constexpr std::uint32_t SUVELLE_THRESHOLD = 192;

constexpr Row kRows[] = {
    {"BURST_Read_4DWORDS",
     traced<burst_model::four_dwords>,
     nullptr,
     {4095, 16384, 16399, 131072},
     100,
     1},
    {"BURST_Read_8DWORDSi",
     traced<burst_model::eight_dwords_i>,
     nullptr,
     {4095, 16384, 16399, 131072},
     100,
     1},
    {"XXH_256",
     xxh256_from_start,
     xxh256_from_zero,
     {4096 + 1, 65536 + 37, (1u << 20) + 200},
     1000,
     2},
    {"FNV1A_Suvelle",
     vector_path<model_suvelle, SUVELLE_THRESHOLD>,
     plain<model_suvelle>,
     {4097, 16384, 65533, 100000},
     2024,
     5},
    {"FNV1A_CorvennaTRIADiiXMM",
     vector_path<model_xmm, XMM_THRESHOLD>,
     plain<model_xmm>,
     {4097, 16384, 65533, 100000},
     2024,
     5},
    {"FNV1A_CorvennaTRIADii",
     traced<fnv1a_model::triad_ii>,
     nullptr,
     {4095, 16384, 16399, 131072},
     1000,
     5},
    {"FNV1A_CorvennaTRIAD",
     traced<fnv1a_model::triad>,
     nullptr,
     {4095, 16384, 16399, 131072},
     1000,
     5},
    {"FNV1A_Talvane",
     traced<fnv1a_model::talvane>,
     nullptr,
     {4095, 16384, 16399, 131072},
     1000,
     5},
    {"FNV1A_Delmarth",
     traced<fnv1a_model::delmarth>,
     nullptr,
     {4095, 16384, 16399, 131072},
     1000,
     5},
    {"CRC32_SlicingBy8K2",
     plain<model_crc32>,
     crc32_of_zeros,
     {65536 + 3, (1u << 20) + 7, 3000001},
     0,
     11},
};

// Each kernel of the table has exactly one row, and each row is a kernel.
constexpr bool every_kernel_has_one_row() {
  for (const KernelDef& def : KERNEL_TABLE) {
    int rows = 0;
    for (const Row& row : kRows) rows += row.kernel == def.name ? 1 : 0;
    if (rows != 1) return false;
  }
  for (const Row& row : kRows)
    if (kernel_index(row.kernel) == KERNEL_COUNT) return false;
  return true;
}
static_assert(every_kernel_has_one_row(),
              "every kernel of KERNEL_TABLE needs one row of kRows: its "
              "reference model and lengths");

class Contract : public testing::TestWithParam<Row> {
 protected:
  // CRC32_SlicingBy8K2 reads the tables that the program builds at its start.
  static void SetUpTestSuite() { build_crc_tables(); }

  const KernelDef& def() const {
    return KERNEL_TABLE[kernel_index(GetParam().kernel)];
  }
  auto kernel() const {
    return [&def = def()](const char* p, std::uint32_t length) {
      return call(def, p, length);
    };
  }
  const char* name() const { return def().name; }
};

TEST_P(Contract, MatchesTheModelAtEveryAlignment) {
  const Row& row = GetParam();
  std::vector<std::uint32_t> lengths = lengths_up_to(1100);
  for (std::uint32_t length : row.more)
    if (length != 0) lengths.push_back(length);
  expect_matches_at_every_alignment(name(), kernel(), row.model, lengths,
                                    row.alignment_seed);
}

TEST_P(Contract, NoReadOutsideTheBlock) {
  const Row& row = GetParam();
  expect_no_read_outside(name(), kernel(), row.model, 1100, row.guard_seed);
}

TEST_P(Contract, NoReadOutsideTheDriverBlocks) {
  const Row& row = GetParam();
  expect_no_read_outside_driver_blocks(
      name(), kernel(),
      row.driver_blocks_model ? row.driver_blocks_model : row.model);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Contract, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& param) {
                           return std::string(param.param.kernel);
                         });

}  // namespace
