// A thread's slot: where one of hashbench_cores's threads keeps what its cells
// write, on a 128-byte line of its own. The cells are the shared ones
// (measure/cell.h); the slot is what they are given in place of hashbench's
// globals.
#ifndef HASHBENCH_CORES_SLOT_H_
#define HASHBENCH_CORES_SLOT_H_

#include <hashbench/plugin.h>

#include <atomic>
#include <chrono>
#include <cstdint>

// A thread's call count, which the thread alone writes and which the first
// thread to finish a cell reads on every other's slot while they still run:
// relaxed loads and stores, so that its stores stay plain moves in the timed
// loop (an increment is a load and a store, never a locked add).
class CallCounter {
 public:
  CallCounter& operator=(std::uint32_t calls) {
    count_.store(calls, std::memory_order_relaxed);
    return *this;
  }
  CallCounter& operator+=(std::uint32_t calls) {
    return *this = count_.load(std::memory_order_relaxed) + calls;
  }
  operator std::uint32_t() const {
    return count_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint32_t> count_{0};
};
static_assert(sizeof(CallCounter) == 4 &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the counter is a plain 32-bit word");

// Everything a thread writes while it is timed lies in its slot: the two clock
// readings, the counter, the sink and the output buffer (XXH_256's digest, a
// plug-in kernel's `out`), with the function of a pointer cell. The
// processor's adjacent-line prefetcher fetches 64-byte lines in pairs, so a
// slot fills a whole aligned 128-byte pair and no two threads' stores ever meet
// in one. The rest of the line holds what the thread reports once, outside its
// cells.
struct alignas(128) ThreadSlot {
  std::uint64_t start_clock = 0;  // ns of now(), before the first timed call
  std::uint64_t end_clock = 0;    // ... and after the last
  CallCounter iteration_counter;
  std::uint32_t result_sink = 0;
  const char* block = nullptr;  // the block every call reads
  // XXH_256's digest (its first 32 bytes) and a plug-in kernel's `out`: 16-byte
  // aligned, never cleared between calls.
  alignas(16) unsigned char out_bytes[64] = {};
  // What pointer_cell calls: the bound cell's function, put here before the
  // cell runs (null for the cells that call their kernels directly).
  hashbench_hash_fn hash_fn = nullptr;
  // Outside the cells: the core clock the thread measured, and the CPU it saw
  // itself on once pinned.
  double clock_hz = 0;
  int cpu_seen = -1;

  const char* data() const { return block; }
  unsigned char* digest() { return out_bytes; }
  // Nanoseconds of the steady clock: monotonic, the same on every thread.
  static std::uint64_t now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
};
static_assert(sizeof(ThreadSlot) == 128 && alignof(ThreadSlot) == 128,
              "a slot is one 128-byte line pair");

#endif  // HASHBENCH_CORES_SLOT_H_
