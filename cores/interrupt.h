// Ctrl-C during a sweep: it asks the sweep to stop after the cell in progress,
// whose row is dropped, so that the rows kept are whole cells; a cell that
// does not return is left to the watchdog (watchdog.h). SIGTERM asks the same.
// The program's platform seam for it: a SIGINT handler (sigaction) on POSIX
// (interrupt_posix.cpp), a console control handler on Windows
// (interrupt_windows.cpp).
#ifndef HASHBENCH_CORES_INTERRUPT_H_
#define HASHBENCH_CORES_INTERRUPT_H_

#include <atomic>

// Set by the handler; the sweep reads it between its steps (interrupt.cpp).
extern std::atomic<bool> stop_asked;
static_assert(std::atomic<bool>::is_always_lock_free,
              "the handler sets the flag from a signal");

// The exit status of the stop asked, set with stop_asked: 130 for Ctrl-C,
// 143 for SIGTERM (POSIX only).
inline constexpr int kInterruptedStatus = 130;
inline constexpr int kTerminatedStatus = 143;
extern std::atomic<int> stop_status;

// While one lives, Ctrl-C (and SIGTERM on POSIX) sets stop_asked (cleared
// when it is made); a second one ends the program as usual. The handlers
// before it come back after.
class CatchInterrupts {
 public:
  CatchInterrupts();
  ~CatchInterrupts();
  CatchInterrupts(const CatchInterrupts&) = delete;
  CatchInterrupts& operator=(const CatchInterrupts&) = delete;
};

// What Ctrl-C delivers, from within the program (for the tests): SIGINT
// raised in the calling thread, or the console handler called with
// CTRL_C_EVENT.
void deliver_interrupt();

#endif  // HASHBENCH_CORES_INTERRUPT_H_
