// The thread's conditions on Windows: its CPU alone. Windows counts a
// thread's cycles (QueryThreadCycleTime) but keeps no time it waited for a CPU
// and no count of its involuntary switches.
#include "cpu.h"
#include "thread_conditions.h"

ThreadConditions read_thread_conditions() {
  ThreadConditions now;
  now.cpu = current_cpu();
  return now;
}

std::string thread_conditions_gaps() {
  return "Conditions: Windows keeps no thread's run delay or involuntary "
         "switches: run_delay_pct, steal_pct and involuntary_switches are left "
         "empty";
}
