// The companion benchmark holds CRC32_SlicingBy8K2 against Boost.CRC, so the
// two must compute the same CRC: polynomial 0x20044009, init and xorout all
// ones, reflected in and out. (zlib's crc32() is a different CRC, over
// 0x04C11DB7, and is in the companion for its speed only.)
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks.h"
#include "kernels.h"

namespace {

using BoostCrcK2 =
    boost::crc_optimal<32, 0x20044009, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;

std::uint32_t boost_crc(const char* p, std::size_t length) {
  BoostCrcK2 crc;
  crc.process_bytes(p, length);
  return crc.checksum();
}

TEST(BenchAgreement, BoostCrcHasTheKernelsCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(boost_crc(check.data(), check.size()), 0x6BC4F277u);
}

TEST(BenchAgreement, BoostCrcAgreesWithTheKernel) {
  build_crc_tables();
  struct Case {
    const char* name;
    std::vector<char> block;
  };
  const Case cases[] = {
      {"empty", {}},
      {"abc", {'a', 'b', 'c'}},
      {"ramp 256", ramp_block(256)},
      {"ramp 1000", ramp_block(1000)},
      {"random 4099", random_block(4099, 11)},
      {"16 KB of zeros", filled_block(16384, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto length = static_cast<std::uint32_t>(c.block.size());
    for (unsigned align = 0; align < 4; ++align) {
      SCOPED_TRACE("alignment " + std::to_string(align));
      std::vector<char> storage;
      const char* p = copy_at_alignment(storage, c.block, align);
      EXPECT_EQ(CRC32_SlicingBy8K2(p, length), boost_crc(p, length));
    }
  }
}

TEST(BenchAgreement, SixteenKilobytesOfZerosGiveTheProgramsValue) {
  build_crc_tables();
  const auto zeros = filled_block(16384, 0);
  EXPECT_EQ(boost_crc(zeros.data(), zeros.size()), 0xC03B8071u);
}

}  // namespace
