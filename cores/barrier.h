// The barrier a team's threads meet at: a mutex and a condition variable.
//
// Not std::barrier: the C++ library of the MinGW-w64 build (GCC 12), which has
// no futex, waits on an atomic through a shared table of waiters that can miss
// a wake-up, and a team then hangs at its barrier now and then (Windows under
// Wine showed it within a few runs). A condition variable is the system's own
// wait everywhere. Its cost, the release to the last thread's first call, is
// what the table's "barrier to last start" row reports.
#ifndef HASHBENCH_CORES_BARRIER_H_
#define HASHBENCH_CORES_BARRIER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class Barrier {
 public:
  explicit Barrier(std::size_t count) : count_(count) {}

  // Waits until `count` threads have arrived; the last of them runs
  // `completion` before any is let go. Then the barrier can be used again.
  template <class Completion>
  void arrive_and_wait(Completion completion) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t phase = phase_;
    if (++arrived_ == count_) {
      completion();
      arrived_ = 0;
      ++phase_;
      lock.unlock();
      released_.notify_all();
      return;
    }
    released_.wait(lock, [&] { return phase_ != phase; });
  }

  void arrive_and_wait() {
    arrive_and_wait([] {});
  }

 private:
  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::size_t arrived_ = 0;
  std::uint64_t phase_ = 0;  // how many times the barrier has let go
};

#endif  // HASHBENCH_CORES_BARRIER_H_
