// The flag Ctrl-C sets, whichever platform's handler sets it
// (interrupt_posix.cpp, interrupt_windows.cpp).
#include "interrupt.h"

std::atomic<bool> stop_asked{false};
std::atomic<int> stop_status{kInterruptedStatus};
