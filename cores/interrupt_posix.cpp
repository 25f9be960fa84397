// Ctrl-C on POSIX: a SIGINT handler, installed with sigaction, that sets the
// flag and puts the default action back, so that a second Ctrl-C ends the
// program at once.
#include <signal.h>

#include "interrupt.h"

namespace {

struct sigaction previous;

void on_interrupt(int) { stop_asked.store(true); }

}  // namespace

CatchInterrupts::CatchInterrupts() {
  stop_asked.store(false);
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(SIGINT, &action, &previous);
}

CatchInterrupts::~CatchInterrupts() { sigaction(SIGINT, &previous, nullptr); }

void deliver_interrupt() { raise(SIGINT); }
