// Ctrl-C on Windows: a console control handler that sets the flag on the
// first Ctrl-C or Ctrl-Break and leaves the second to the default handler,
// which ends the program.
#include <windows.h>

#include "interrupt.h"

namespace {

std::atomic<bool> caught{false};

BOOL WINAPI on_control(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (caught.exchange(true)) return FALSE;
  stop_asked.store(true);
  return TRUE;
}

}  // namespace

CatchInterrupts::CatchInterrupts() {
  stop_asked.store(false);
  stop_status.store(kInterruptedStatus);
  caught.store(false);
  SetConsoleCtrlHandler(on_control, TRUE);
}

CatchInterrupts::~CatchInterrupts() {
  SetConsoleCtrlHandler(on_control, FALSE);
}

void deliver_interrupt() { on_control(CTRL_C_EVENT); }
