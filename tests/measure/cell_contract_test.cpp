// The shared cells over a small state of the test's own: each makes exactly
// its calls, every one with the given length on the state's block, between
// its two clock readings; and the contract a state must keep, held at compile
// time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cell.h"

namespace {

// Every call of the counting kernels, and the clock readings before it.
struct Call {
  const void* data;
  std::size_t length;
  const void* out;
  std::uint64_t seed;
  std::int64_t readings;  // clock readings made before the call
};
std::vector<Call> calls_made;
std::int64_t readings;

std::uint32_t counting(const char* p, std::uint32_t length) {
  calls_made.push_back({p, length, nullptr, 0, readings});
  return static_cast<std::uint32_t>(calls_made.size());
}

void counting_digest(const char* p, std::uint64_t length, void* digest) {
  calls_made.push_back({p, length, digest, 0, readings});
}

void counting_pointer(const void* data, std::size_t length, std::uint64_t seed,
                      void* out) {
  calls_made.push_back({data, length, out, seed, readings});
}

using Hash = void (*)(const void*, std::size_t, std::uint64_t, void*);

struct TestState {
  std::int64_t start_clock = -1;
  std::int64_t end_clock = -1;
  std::uint32_t iteration_counter = 99;
  std::uint32_t result_sink = 0;
  const char* block = nullptr;
  unsigned char buffer[64] = {};
  Hash function = counting_pointer;
  const char* data() const { return block; }
  unsigned char* digest() { return buffer; }
  static std::int64_t now() { return ++readings; }
};

using TimedLoop = void (*)(TestState&, std::uint32_t, std::uint32_t);

struct LoopCase {
  const char* loop;
  TimedLoop run;
  bool writes_out;  // hands the calls the state's buffer
};

const LoopCase LOOPS[] = {
    {"time_calls", &time_calls<counting, TestState>, false},
    {"time_digest_calls", &time_digest_calls<counting_digest, TestState>, true},
    {"time_pointer_calls",
     [](TestState& state, std::uint32_t length, std::uint32_t calls) {
       time_pointer_calls(state, state.function, state.buffer, length, calls);
     },
     true},
};

TEST(CellContract, EachLoopMakesExactlyItsCallsWithTheLength) {
  std::vector<char> bytes(64);
  for (const LoopCase& loop : LOOPS) {
    for (const std::uint32_t calls : {1u, 2u, 7u, 1000u}) {
      for (const std::uint32_t length : {0u, 13u, 4096u}) {
        SCOPED_TRACE(std::string(loop.loop) + ", " + std::to_string(calls) +
                     " calls of " + std::to_string(length) + " bytes");
        TestState state;
        state.block = bytes.data();
        calls_made.clear();
        readings = 0;
        loop.run(state, length, calls);
        ASSERT_EQ(calls_made.size(), calls);
        EXPECT_EQ(state.iteration_counter, calls);
        for (const Call& call : calls_made) {
          EXPECT_EQ(call.data, bytes.data());
          EXPECT_EQ(call.length, length);
          EXPECT_EQ(call.out, loop.writes_out ? state.buffer : nullptr);
          EXPECT_EQ(call.seed, 0u);
          // Every call between the first reading and the last.
          EXPECT_EQ(call.readings, 1);
        }
        EXPECT_EQ(state.start_clock, 1);
        EXPECT_EQ(state.end_clock, 2);
      }
    }
  }
}

// The standard loop keeps its last result in the sink; the others leave the
// sink alone.
TEST(CellContract, OnlyTheStandardLoopWritesTheSink) {
  std::vector<char> bytes(16);
  for (const LoopCase& loop : LOOPS) {
    SCOPED_TRACE(loop.loop);
    TestState state;
    state.block = bytes.data();
    state.result_sink = 0x1234;
    calls_made.clear();
    loop.run(state, 16, 5);
    EXPECT_EQ(state.result_sink, loop.writes_out ? 0x1234u : 5u * 4);
  }
}

// What the contract asks, member by member: each of these lacks one thing.
struct NoSink {
  std::int64_t start_clock, end_clock;
  std::uint32_t iteration_counter;
  const char* data() const { return nullptr; }
  static std::int64_t now() { return 0; }
};
struct NoClock {
  std::int64_t start_clock, end_clock;
  std::uint32_t iteration_counter, result_sink;
  const char* data() const { return nullptr; }
};
struct NoEndClock {
  std::int64_t start_clock;
  std::uint32_t iteration_counter, result_sink;
  const char* data() const { return nullptr; }
  static std::int64_t now() { return 0; }
};
struct NoCounter {
  std::int64_t start_clock, end_clock;
  std::uint32_t result_sink;
  const char* data() const { return nullptr; }
  static std::int64_t now() { return 0; }
};
struct NoData {
  std::int64_t start_clock, end_clock;
  std::uint32_t iteration_counter, result_sink;
  static std::int64_t now() { return 0; }
};
// A plain state: no digest.
struct Plain : NoData {
  const char* data() const { return nullptr; }
};

static_assert(CellState<TestState> && DigestCellState<TestState>);
static_assert(!CellState<NoSink>);
static_assert(!CellState<NoClock>);
static_assert(!CellState<NoEndClock>);
static_assert(!CellState<NoCounter>);
static_assert(!CellState<NoData>);
static_assert(CellState<Plain>);
static_assert(!DigestCellState<Plain>);
// A state whose members are the program's globals, reached through a const
// object, as hashbench's is.
std::int64_t global_clock;
std::uint32_t global_counter, global_sink;
struct GlobalState {
  static constexpr std::int64_t& start_clock = global_clock;
  static constexpr std::int64_t& end_clock = global_clock;
  static constexpr std::uint32_t& iteration_counter = global_counter;
  static constexpr std::uint32_t& result_sink = global_sink;
  static const char* data() { return nullptr; }
  static std::int64_t now() { return 0; }
};
static_assert(CellState<const GlobalState>);
// The cells of the table require it too.
template <class State>
concept TimesCellZero = requires(State& state) {
  time_cell<0>(state, std::uint32_t{0}, std::uint32_t{0});
};
static_assert(TimesCellZero<TestState>);
static_assert(!TimesCellZero<NoSink>);

}  // namespace
