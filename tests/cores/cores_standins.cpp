#include "cores_standins.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "cpu.h"
#include "kernel_table.h"
#include "kernels.h"
#include "slot.h"
#include "standin_names.h"
#include "topology.h"

namespace {

std::mutex records_lock;
std::deque<ThreadCalls> records;  // a deque: an entry never moves
// Bumped by forget_thread_calls(): a thread whose entry is older starts anew.
std::atomic<unsigned> generation{1};
thread_local ThreadCalls* mine = nullptr;
thread_local unsigned my_generation = 0;

std::atomic<const char*> held_block{nullptr};
std::atomic<long long> held_ms{0};
std::atomic<void (*)()> next_call_action{nullptr};

ThreadCalls& my_calls() {
  const unsigned now = generation.load(std::memory_order_acquire);
  // my_generation starts at 0 and generation at 1, so a thread's first call adds its entry; later
  // calls skip the lock until the next bump.
  if (my_generation != now) {
    const std::lock_guard<std::mutex> lock(records_lock);
    records.emplace_back();
    mine = &records.back();
    my_generation = now;
  }
  return *mine;
}

std::uint32_t record(const char* kernel, const char* p, std::uint64_t length) {
  // The exchange gives the action to one thread even if several call at once.
  if (void (*action)() = next_call_action.exchange(nullptr)) action();
  ThreadCalls& calls = my_calls();
  if (calls.calls == 0) {
    calls.kernel = kernel;
    calls.p = p;
    calls.length = length;
  } else if (calls.kernel != kernel || calls.p != p || calls.length != length) {
    calls.mixed = true;
  }
  if (calls.calls < 2) {
    calls.clock_at[calls.calls] = ThreadSlot::now();
    calls.cpu_at[calls.calls] = current_cpu();
  }
  ++calls.calls;
  calls.bytes += length;
  // clock_at[1] is already taken, so the delay falls after the second call's recorded start.
  if (calls.calls == 2 && p == held_block.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(held_ms.load()));
  // A result that changes from call to call.
  return static_cast<std::uint32_t>(calls.calls * 0x9E3779B1u);
}

}  // namespace

std::vector<ThreadCalls> thread_calls() {
  const std::lock_guard<std::mutex> lock(records_lock);
  return {records.begin(), records.end()};
}

void forget_thread_calls() {
  const std::lock_guard<std::mutex> lock(records_lock);
  records.clear();
  // clear() leaves each thread's `mine` dangling; the bump makes my_calls() replace it before its
  // next use.
  generation.fetch_add(1, std::memory_order_release);
}

void before_next_call(void (*action)()) { next_call_action = action; }

void hold_back(const char* block, std::chrono::milliseconds delay) {
  // The delay goes first, so a thread that sees the new block also sees its delay.
  held_ms = delay.count();
  held_block = block;
}

FOR_EACH_STANDARD_KERNEL(STANDIN_KERNEL)

void standin_plugin_kernel(const void* data, std::size_t length,
                           std::uint64_t seed, void* out) {
  static const char label[] = "plugin";
  const std::uint32_t r = record(label, static_cast<const char*>(data), length);
  ThreadCalls& calls = my_calls();
  // record() has already counted this call, so 1 means the first.
  if (calls.calls == 1) {
    calls.out = out;
    calls.seed = seed;
  } else if (calls.out != out || calls.seed != seed) {
    calls.mixed = true;
  }
  // Repeats the four bytes of r, lowest first, 16 times.
  for (std::size_t i = 0; i < 64; ++i)
    static_cast<unsigned char*>(out)[i] =
        static_cast<unsigned char>(r >> (i % 4 * 8));
}

void XXH_256(const char* p, std::uint64_t length, void* digest) {
  static const char label[] = "XXH_256";
  record(label, p, length);
  static_cast<unsigned char*>(digest)[0] += 1;
}

void build_crc_tables() {}
