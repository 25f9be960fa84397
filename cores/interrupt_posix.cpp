// Ctrl-C on POSIX: a handler of SIGINT and SIGTERM, installed with sigaction,
// that sets the flag and the status the signal gives and puts the default
// action back, so that a second one ends the program at once.
#include <signal.h>

#include "interrupt.h"

namespace {

constexpr int kStops[] = {SIGINT, SIGTERM};
struct sigaction previous[2];

void on_interrupt(int signal) {
  stop_status.store(signal == SIGTERM ? kTerminatedStatus : kInterruptedStatus);
  stop_asked.store(true);
}

}  // namespace

CatchInterrupts::CatchInterrupts() {
  stop_asked.store(false);
  stop_status.store(kInterruptedStatus);
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int i = 0; i < 2; ++i) sigaction(kStops[i], &action, &previous[i]);
}

CatchInterrupts::~CatchInterrupts() {
  for (int i = 0; i < 2; ++i) sigaction(kStops[i], &previous[i], nullptr);
}

void deliver_interrupt() { raise(SIGINT); }
