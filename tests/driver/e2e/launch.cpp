// What the launchers share: turning what the program writes into lines.
#include "launch.h"

#include <cstring>

bool take_output(const Launch& launch, ProgramRun& run, std::string& pending,
                 const char* chunk, std::size_t got, bool alive) {
  run.output.append(chunk, got);
  pending.append(chunk, got);
  const std::size_t end_length = std::strlen(native_line_end());
  for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
    // Every LF ends a line; the native line end is taken off it. A CR before
    // the LF where LF is native stays in the line, where the tests see it; a
    // bare LF where CR LF is native ends its line like the others, and the
    // tests find it in the whole output.
    const std::size_t end =
        nl + 1 >= end_length && pending.compare(nl + 1 - end_length, end_length,
                                                native_line_end()) == 0
            ? nl + 1 - end_length
            : nl;
    run.lines.push_back(pending.substr(0, end));
    run.alive.push_back(alive);
    pending.erase(0, nl + 1);
    if (launch.stop_at && launch.stop_at(run.lines.back())) return true;
  }
  return false;
}
