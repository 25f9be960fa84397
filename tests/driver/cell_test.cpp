// The measurement cell's timing: the calls it makes, what it leaves in its
// slot, and what it reads between its two clock readings.
#include "cell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "program_cell.h"

namespace {

std::uint32_t calls_seen;
const char* pointer_seen;
std::uint32_t length_seen;
std::int64_t clock_at_first_call;
std::int64_t clock_at_last_call;

// A clock that moves one tick at every reading, so that each reading can be
// told from the others.
std::int64_t ticks;

struct TestSlot {
  std::int64_t start_clock = -1;
  std::int64_t end_clock = -1;
  std::uint32_t iteration_counter = 77;
  std::uint32_t result_sink = 0x1234;
  const char* block = nullptr;
  unsigned char digest_bytes[32] = {};
  const char* data() const { return block; }
  unsigned char* digest() { return digest_bytes; }
  static std::int64_t now() { return ++ticks; }
};

std::uint32_t counting_kernel(const char* p, std::uint32_t length) {
  if (calls_seen == 0) clock_at_first_call = ticks;
  clock_at_last_call = ticks;
  pointer_seen = p;
  length_seen = length;
  return 0xF0000000u + ++calls_seen;
}

TEST(Cell, MakesEveryCallBetweenItsReadingsAndKeepsTheLastResult) {
  std::vector<char> bytes(64);
  TestSlot slot;
  slot.block = bytes.data();
  calls_seen = 0;
  ticks = 100;
  time_calls<counting_kernel>(slot, 48, 1000);
  EXPECT_EQ(calls_seen, 1000u);
  EXPECT_EQ(slot.iteration_counter, 1000u);
  EXPECT_EQ(slot.result_sink, ((0xF0000000u + 1000) & 0x3FFFFFF) * 4);
  EXPECT_EQ(pointer_seen, bytes.data());
  EXPECT_EQ(length_seen, 48u);
  // One reading before the first call and one after the last.
  EXPECT_EQ(slot.start_clock, 101);
  EXPECT_EQ(clock_at_first_call, 101);
  EXPECT_EQ(clock_at_last_call, 101);
  EXPECT_EQ(slot.end_clock, 102);
}

TEST(Cell, ProgramCellTimesIntoTheGlobals) {
  std::vector<char> bytes(64);
  pool_start = bytes.data();
  calls_seen = 0;
  start_clock = end_clock = -1;
  time_calls<counting_kernel>(program_cell, 32, 3);
  EXPECT_EQ(calls_seen, 3u);
  EXPECT_EQ(iteration_counter, 3u);
  EXPECT_EQ(result_sink, ((0xF0000000u + 3) & 0x3FFFFFF) * 4);
  EXPECT_EQ(pointer_seen, bytes.data());
  pool_start = nullptr;
}

TEST(Cell, DigestCellWritesTheDigestAndLeavesTheSinkAlone) {
  std::vector<char> bytes(4096, 0);
  TestSlot slot;
  slot.block = bytes.data();
  ticks = 0;
  time_cell<kernel_index("XXH_256")>(slot, 4096, 3);
  EXPECT_EQ(slot.iteration_counter, 3u);
  EXPECT_EQ(slot.result_sink, 0x1234u);
  EXPECT_EQ(slot.start_clock, 1);
  EXPECT_EQ(slot.end_clock, 2);
  // 4096 bytes end in a whole 32-byte tail, so the digest depends on the block
  // alone.
  unsigned char expected[32] = {};
  XXH_256(bytes.data(), 4096, expected);
  EXPECT_EQ(std::memcmp(slot.digest_bytes, expected, 32), 0);
}

}  // namespace
