// Launching the built program in end-to-end tests: the one place that knows how
// a process is started, fed, limited and ended on this platform.
#ifndef HASHBENCH_TESTS_E2E_LAUNCH_H_
#define HASHBENCH_TESTS_E2E_LAUNCH_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Where the program's standard output goes.
enum class Stdout { kPipe, kClosed, kDevFull };

struct Launch {
  std::vector<std::string> args{};  // after the program's name
  std::size_t address_space = 0;  // the most it may map, in bytes; 0: no limit
  Stdout out = Stdout::kPipe;
  // Called with each complete line as it arrives; returning true ends the
  // program there (its status is then -1).
  std::function<bool(const std::string& line)> stop_at{};
};

struct ProgramRun {
  std::vector<std::string> lines;  // every complete line, without its newline
                                   // (LF, or CR LF on Windows)
  std::vector<bool>
      alive;           // whether the program was still running when it came
  std::string output;  // everything, as written
  int status = -1;     // the exit status, or -1 if it did not exit normally
};

// Runs the hashbench program as `launch` says and collects what it writes.
ProgramRun run_program(const Launch& launch);

// Why Launch::address_space cannot be honoured where the tests run, or nullptr
// if it can.
const char* why_no_address_space_limit();

// How the program ends a line here: "\n", or "\r\n" where its standard output
// is in text mode (Windows).
const char* native_line_end();

// Shared by the launchers: appends `got` bytes the program wrote to `run` and
// to `pending`, moves each complete line (its native line end taken off) into
// run.lines, and returns true as soon as Launch::stop_at asks to end the
// program. `alive`: whether it was still running when the bytes were read.
bool take_output(const Launch& launch, ProgramRun& run, std::string& pending,
                 const char* chunk, std::size_t got, bool alive);

#endif  // HASHBENCH_TESTS_E2E_LAUNCH_H_
