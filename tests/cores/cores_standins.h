// Stand-ins for the ten kernels and the CRC table builder, linked with
// hashbench_cores's pieces in place of the real ones. They do no work; each
// thread that calls them writes down its own calls, so that a test can see
// what every thread of a team did, and when.
#ifndef HASHBENCH_TESTS_CORES_STANDINS_H_
#define HASHBENCH_TESTS_CORES_STANDINS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// One thread's calls since forget_thread_calls().
struct ThreadCalls {
  const char* kernel = nullptr;  // the first call's kernel (its label) ...
  const char* p = nullptr;       // ... pointer ...
  std::uint64_t length = 0;      // ... and length
  bool mixed = false;  // a later call had another kernel, pointer or length
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;  // the lengths of all the calls, added up
  // The slots' clock (ThreadSlot::now()) and the CPU the thread saw itself on
  // at its first two calls: a cell's warm-up call and its first timed one.
  std::uint64_t clock_at[2] = {0, 0};
  int cpu_at[2] = {-1, -1};
  // The plug-in stand-in's first call: its `out` and its seed.
  const void* out = nullptr;
  std::uint64_t seed = 0;
};

// Every thread's calls, one entry per thread that has called a stand-in since
// forget_thread_calls(), in the order of their first calls. Call it when the
// threads are idle (between cells).
std::vector<ThreadCalls> thread_calls();
void forget_thread_calls();

// A plug-in kernel's stand-in (a hashbench_hash_fn), recorded as "plugin".
// It writes all 64 bytes of `out`.
void standin_plugin_kernel(const void* data, std::size_t length,
                           std::uint64_t seed, void* out);

// The thread whose calls read `block` sleeps `delay` in its second call, the
// first timed one of a cell; null lets every thread run.
void hold_back(const char* block, std::chrono::milliseconds delay);

// The next call of a stand-in, on whichever thread makes it, calls `action`
// first, once (Ctrl-C in the middle of a cell, say); null calls nothing.
void before_next_call(void (*action)());

#endif  // HASHBENCH_TESTS_CORES_STANDINS_H_
