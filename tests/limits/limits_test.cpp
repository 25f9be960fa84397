// The limits both companions hold the kernels against: the core-clock probe
// gives a figure a processor can have, and every read-ceiling loop this
// processor runs reads nothing outside its block, flush against a guard page
// on either side. (That they read all of it, each byte once, the valgrind
// check counts: ceiling_reads.py.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "guard_page.h"
#include "machine_limits.h"

namespace {

TEST(Limits, CoreClockIsBetweenATenthAndTenGigahertz) {
  const double hz = measure_core_hz();
  EXPECT_GE(hz, 0.1e9);
  EXPECT_LE(hz, 10e9);
}

TEST(Limits, ReadLoopsReadNothingOutsideTheirBlock) {
  const std::vector<char> zeros(0x4000, 0);
  for (const ReadLoopDef& def : read_loops()) {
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

}  // namespace
