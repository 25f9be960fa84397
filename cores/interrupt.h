// Ctrl-C during a sweep: it asks the sweep to stop after the cell in progress,
// whose row is dropped, so that the rows kept are whole cells. The program's
// platform seam for it: a SIGINT handler (sigaction) on POSIX
// (interrupt_posix.cpp), a console control handler on Windows
// (interrupt_windows.cpp).
#ifndef HASHBENCH_CORES_INTERRUPT_H_
#define HASHBENCH_CORES_INTERRUPT_H_

#include <atomic>

// Set by the handler; the sweep reads it between its steps (interrupt.cpp).
extern std::atomic<bool> stop_asked;
static_assert(std::atomic<bool>::is_always_lock_free,
              "the handler sets the flag from a signal");

// While one lives, Ctrl-C sets stop_asked (cleared when it is made); a second
// Ctrl-C ends the program as usual. The handler before it comes back after.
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
