// CRC32_SlicingBy8K2 and its tables: check values, the table entries against
// the bitwise model, the head up to a 4-byte boundary. The model at every
// alignment and the guard pages: contract_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "blocks.h"
#include "crc32_model.h"
#include "guard_page.h"
#include "kernels.h"
#include "sweeps.h"

namespace {

std::vector<char> text(const char* s) { return {s, s + std::strlen(s)}; }

std::uint32_t model(const std::vector<char>& v) {
  return model_crc32(v.data(), v.size());
}

TEST(Crc32, CheckValues) {
  build_crc_tables();
  const struct {
    const char* name;
    std::vector<char> bytes;
    std::uint32_t crc;
  } cases[] = {
      {"a", text("a"), 0x0CC38387},
      {"abc", text("abc"), 0xCC1C94B8},
      {"123456789", text("123456789"), 0x6BC4F277},
      {"ramp of 256", ramp_block(256), 0xA9BB70FB},
      {"ramp of 43", ramp_block(43), 0xD54AB96B},  // aligned: 5 steps, 3 tail
      {"16384 zeros", filled_block(16384, 0), 0xC03B8071},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model(c.bytes), c.crc) << c.name;  // the model agrees, too
    // Head lengths 0 to 3 and both phases of the 8-byte step.
    expect_at_every_alignment(c.name, CRC32_SlicingBy8K2, c.bytes, c.crc);
  }
}

TEST(Crc32, EmptyRangeIsZeroForAnyPointer) {
  build_crc_tables();
  const char bytes[4] = {1, 2, 3, 4};
  for (const char* p : {static_cast<const char*>(nullptr), bytes + 0, bytes + 1,
                        bytes + 2, bytes + 3}) {
    EXPECT_EQ(CRC32_SlicingBy8K2(p, 0), 0u);
  }
  // One past the end is the first byte of the guard page.
  EXPECT_EQ(CRC32_SlicingBy8K2(guarded_copy(bytes, 0, Guard::kAfter), 0), 0u);
}

TEST(Crc32, TableRows) {
  build_crc_tables();
  EXPECT_EQ(crc_tables[0][1], 0x40213642u);
  EXPECT_EQ(crc_tables[0][255], 0xDFE32DC6u);
  EXPECT_EQ(crc_tables[1][1], 0xC8035DB0u);
  EXPECT_EQ(crc_tables[7][1], 0x2583DC42u);
  EXPECT_EQ(crc_tables[7][255], 0x7DB14AD9u);
  EXPECT_EQ(crc_tables[0][128], 0x90022004u);  // x^31 shifted once more: POLY
  for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(crc_tables[k][0], 0u) << "T" << k;
}

TEST(Crc32, TablesEqualTheBitwiseModel) {
  build_crc_tables();
  build_crc_tables();  // a second build must change nothing
  for (unsigned k = 0; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      ASSERT_EQ(crc_tables[k][i], model_table_entry(k, i))
          << "T" << k << "[" << i << "]";
    }
  }
}

TEST(Crc32, HeadRunsToTheNextFourByteBoundary) {
  // The head and tail bytes go through T0 alone, the 8-byte steps through all
  // eight tables. With T1..T7 cleared, a range still comes out right exactly
  // when it leaves less than one step after the head; a range shorter than the
  // distance to the boundary is thus all head. The tables are rebuilt after.
  build_crc_tables();
  const auto block = random_block(16, 5);
  std::vector<char> storage;
  std::memset(crc_tables[1], 0, sizeof crc_tables - sizeof crc_tables[0]);
  for (unsigned align = 0; align < 4; ++align) {
    const std::uint32_t head = (4 - align) % 4;
    const char* p = copy_at_alignment(storage, block, align);
    for (std::uint32_t length = 0; length <= head + 8; ++length) {
      SCOPED_TRACE("length " + std::to_string(length) + " alignment " +
                   std::to_string(align));
      if (length < head + 8) {
        EXPECT_EQ(CRC32_SlicingBy8K2(p, length), model_crc32(p, length));
      } else {
        EXPECT_NE(CRC32_SlicingBy8K2(p, length), model_crc32(p, length));
      }
    }
  }
  build_crc_tables();
}

}  // namespace
