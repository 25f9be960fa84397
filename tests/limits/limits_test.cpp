// The limits both companions hold the kernels against: the core-clock probe
// gives a figure a processor can have, and every read-ceiling loop this
// processor runs, read_widest among them, reads nothing outside its block,
// flush against a guard page on either side, and its block's last vector
// reaches its result. On Linux x86-64 every load a loop makes is traced
// natively, by single-stepping it over protected pages, so that it is seen to
// read each byte of its block once: the AVX-512 loops too, which valgrind
// (ceiling_reads.py) cannot run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "guard_page.h"
#include "load_trace.h"
#include "machine_limits.h"
#include "pages.h"

namespace {

TEST(Limits, CoreClockIsBetweenATenthAndTenGigahertz) {
  const double hz = measure_core_hz();
  EXPECT_GE(hz, 0.1e9);
  EXPECT_LE(hz, 10e9);
}

TEST(Limits, ReadLoopsReadNothingOutsideTheirBlock) {
  const std::vector<char> zeros(0x4000, 0);
  std::vector<ReadLoopDef> loops(read_loops().begin(), read_loops().end());
  for (const ReadLoopDef& def : read_loops())
    if (std::string(def.name) == widest_read_name())
      loops.push_back({"widest", read_widest, def.round_bytes, nullptr});
  for (const ReadLoopDef& def : loops) {
    if (def.usable != nullptr && !def.usable()) continue;
    // One round, a few, and the driver's 16 KB block.
    for (std::uint32_t length :
         {def.round_bytes, 2 * def.round_bytes, 3 * def.round_bytes, 0x4000u}) {
      for (Guard side : {Guard::kAfter, Guard::kBefore}) {
        SCOPED_TRACE(
            std::string(def.name) + " length " + std::to_string(length) +
            (side == Guard::kAfter ? ", guard after" : ", guard before"));
        const char* p = guarded_copy(zeros.data(), length, side);
        // A read outside the block ends the test; on zeros the loads give 0.
        EXPECT_EQ(def.loop(p, length), 0u);
      }
    }
  }
}

// ---- Every byte once, the last vector in the result
// --------------------------

// The bytes one load of a loop reads, from its name ("u32" ... "zmm", "q128";
// "x2": the same loads in two streams).
std::uint32_t load_bytes(const std::string& name) {
  if (name.starts_with("u32")) return 4;
  if (name.starts_with("u64")) return 8;
  if (name.starts_with("xmm") || name.starts_with("q128")) return 16;
  if (name.starts_with("ymm")) return 32;
  if (name.starts_with("zmm")) return 64;
  ADD_FAILURE() << "no load width known for " << name;
  return 1;
}

struct Loop {
  std::string name;
  ReadLoopDef def;
  std::uint32_t load;  // bytes a load reads
};

// Every loop of this target, runnable here or not, and read_widest.
std::vector<Loop> all_loops() {
  std::vector<Loop> loops;
  for (const ReadLoopDef& def : read_loops())
    loops.push_back({def.name, def, load_bytes(def.name)});
  for (const ReadLoopDef& def : read_loops())
    if (std::string(def.name) == widest_read_name())
      loops.push_back({"widest",
                       {"widest", read_widest, def.round_bytes, nullptr},
                       load_bytes(def.name)});
  return loops;
}

void PrintTo(const Loop& loop, std::ostream* out) { *out << loop.name; }

// One round, three, and the driver's 16 KB block.
std::vector<std::uint32_t> lengths_of(const Loop& loop) {
  return {loop.def.round_bytes, 3 * loop.def.round_bytes, 0x4000u};
}

class ReadLoops : public testing::TestWithParam<Loop> {
 protected:
  void SetUp() override {
    const ReadLoopDef& def = GetParam().def;
    if (def.usable != nullptr && !def.usable())
      GTEST_SKIP() << GetParam().name << " does not run on this processor";
  }
};

// A loop's result is its registers' last loads folded; the first four bytes of
// the block's last vector are in it as they are, on zeros. A loop that stopped
// a vector or a round short would give 0.
TEST_P(ReadLoops, TheLastVectorReachesTheResult) {
  const Loop& loop = GetParam();
  constexpr std::uint32_t kMark = 0x5A3C96E1u;
  for (const std::uint32_t length : lengths_of(loop)) {
    std::vector<char> data(length, 0);
    std::memcpy(data.data() + length - loop.load, &kMark, sizeof kMark);
    for (Guard side : {Guard::kAfter, Guard::kBefore}) {
      SCOPED_TRACE(
          "length " + std::to_string(length) +
          (side == Guard::kAfter ? ", guard after" : ", guard before"));
      const char* p = guarded_copy(data.data(), length, side);
      EXPECT_EQ(loop.def.loop(p, length), kMark);
    }
  }
}

TEST_P(ReadLoops, ReadEveryByteOfTheirBlockOnce) {
  const Loop& loop = GetParam();
  for (const std::uint32_t length : lengths_of(loop)) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::optional<std::vector<std::int64_t>> traced =
        traced_loads(loop.def.loop, length);
    if (!traced)
      GTEST_SKIP() << "the loads are traced on Linux x86-64 alone, without a "
                      "sanitizer";
    const std::vector<std::int64_t>& loads = *traced;
    std::vector<int> times(length, 0);
    std::vector<std::int64_t> outside;
    for (const std::int64_t at : loads) {
      for (std::int64_t byte = at; byte < at + loop.load; ++byte) {
        if (byte >= 0 && byte < length)
          ++times[static_cast<std::size_t>(byte)];
        else if (outside.empty() || outside.back() != at)
          outside.push_back(at);
      }
    }
    EXPECT_EQ(loads.size(), length / loop.load);
    EXPECT_TRUE(outside.empty())
        << outside.size() << " loads outside the block, the first at "
        << outside.front();
    std::size_t missed = 0, twice = 0, first_bad = length;
    for (std::size_t byte = 0; byte < length; ++byte) {
      missed += times[byte] == 0;
      twice += times[byte] > 1;
      if (times[byte] != 1 && first_bad == length) first_bad = byte;
    }
    EXPECT_EQ(missed, 0u) << "bytes never read; the first wrong byte "
                          << first_bad;
    EXPECT_EQ(twice, 0u) << "bytes read more than once; the first wrong byte "
                         << first_bad;
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, ReadLoops, testing::ValuesIn(all_loops()),
                         [](const testing::TestParamInfo<Loop>& loop) {
                           return loop.param.name;
                         });

}  // namespace
