// hashbench_cores under the guard over foreign code (platform/guard.h): what
// names each cell in the line of a crash or a hang, the rows kept as the
// line says, and the stop asked by Ctrl-C or SIGTERM as the watchdog sees it.
#ifndef HASHBENCH_CORES_WATCHDOG_H_
#define HASHBENCH_CORES_WATCHDOG_H_

#include <cstddef>
#include <memory>
#include <string>

#include "guard.h"
#include "output.h"
#include "output_file.h"

// The stop asked (interrupt.h), as the watchdog reads it.
StopAsked cores_stop_asked();

// What the line says of the rows done: "; 3 cells kept in FILE.partial, FILE
// left as it was", " (after 3 cells)" without a file.
std::string kept_words(std::size_t cells, const OutputFile* file);

// The -o file under the guard, nothing kept yet; null: standard output.
void guard_output(const OutputFile* file);

// `writer`, each row counted in the guard's line as it is written.
std::unique_ptr<Writer> guarded_writer(std::unique_ptr<Writer> writer,
                                       const OutputFile* file);

// Where the cells run from now on: "at block 16KB on 2 cores".
void cells_run(const std::string& where);

// While one lives, the cell of `kernel` runs where cells_run said, for about
// `estimate` seconds.
class GuardedCell {
 public:
  GuardedCell(const std::string& kernel, double estimate);
  ~GuardedCell() { guard_leave(); }
  GuardedCell(const GuardedCell&) = delete;
  GuardedCell& operator=(const GuardedCell&) = delete;
};

// The calling thread's signal stack while one lives: on a thread that runs
// the kernels.
class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* stack_;
};

#endif  // HASHBENCH_CORES_WATCHDOG_H_
