// The guard over foreign code (a plug-in's init and kernels): a crash or a
// hang in it ends the program with one line that names what failed, the
// output's temporary file removed or kept as the rows done, the old output
// left as it was. What the line names is set before each stretch of foreign
// code into buffers made beforehand, so that the fault handler
// (fatal_signals.h) formats nothing: it writes the line, renames or removes
// the temporary file and ends the process with status 1. A watchdog thread
// times each stretch against its estimate and acts on a stop asked (Ctrl-C,
// SIGTERM) while foreign code runs: the timed threads cannot be joined then,
// so it too ends the process itself.
#ifndef HASHBENCH_PLATFORM_GUARD_H_
#define HASHBENCH_PLATFORM_GUARD_H_

#include <cstdio>
#include <mutex>
#include <string>

// How a stop was asked: 0 if not, else the exit status it gives (130 for
// Ctrl-C, 143 for SIGTERM) and the words of its line ("interrupted").
struct StopAsked {
  int status = 0;
  const char* words = "";
};

// Installs the fault handler and starts the watchdog, before any foreign code
// is loaded: `program` heads every line; `stop` (may be null) tells the
// watchdog whether a stop was asked.
void guard_foreign_code(const char* program, StopAsked (*stop)());

// The hang limit of one stretch: `seconds`, or with 0 (the default) ten times
// its estimate and at least kLeastHangSeconds.
inline constexpr double kLeastHangSeconds = 10;
void guard_time_limit(double seconds);
// The limit of a stretch of `estimate` seconds.
double guard_limit_of(double estimate);

// Foreign code runs from now: `subject` names it in the line ("KERNEL at
// block 128 KB on 4 cores"), `estimate` is what it should take.
void guard_enter(const std::string& subject, double estimate);
// No foreign code runs now: a fault is the program's own again (it ends the
// process as the system would), and the watchdog times nothing.
void guard_leave();

// The output's files: the temporary file, and the name its rows are kept
// under if rows are kept (guard_kept). Unset: no file is touched.
// `file` is the temporary file's open stream (null if none is open), closed
// first where an open file cannot be renamed.
void guard_files(const std::string& temporary, const std::string& partial,
                 std::FILE* file);
// What the line ends with ("; 3 cells kept in FILE.partial, FILE left as it
// was") and whether the temporary file is kept as the partial one (else it is
// removed). Called with guard_mutex() held, with the row it counts.
void guard_kept(const std::string& tail, bool keep);
// Held while a row is written and counted, so that the watchdog never ends
// the program between the two; the watchdog holds it as it ends the program.
std::mutex& guard_mutex();

// The program ends the run itself from here on: the watchdog does nothing
// more, and a fault is the program's own. Waits for the watchdog if it is
// ending the program (which it then does).
void guard_disarm();

#endif  // HASHBENCH_PLATFORM_GUARD_H_
