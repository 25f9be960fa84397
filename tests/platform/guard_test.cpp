// The guard over foreign code, each case in a child of its own (the guard is
// the process's): what a fault, a hang and a stop asked give while foreign
// code runs (the line, the status, the temporary file renamed or removed),
// and a fault of the program's own once it has left.
#include "guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

enum class Fault { kSegv, kAbort, kSpin };

struct Case {
  const char* name;
  Fault fault;
  bool entered;      // foreign code runs when it fails
  double limit;      // guard_time_limit
  bool stop;         // a stop asked (130)
  bool keep;         // the temporary file kept as the partial one
  bool ends_itself;  // the guard ends the child (else the fault does)
  int status;        // the guard's status, or the fault's signal
  const char* line;  // standard error's last line
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

StopAsked stop_now() { return {130, "interrupted"}; }

void fail(Fault fault) {
  if (fault == Fault::kAbort) std::abort();
  if (fault == Fault::kSegv) raise(SIGSEGV);
  for (volatile int forever = 1; forever;) {
  }
}

class Guard : public testing::TestWithParam<Case> {};

TEST_P(Guard, EndsAsTheLineSays) {
  const Case& c = GetParam();
  const fs::path folder = fs::temp_directory_path() /
                          ("guard_test_" + std::to_string(getpid()) + c.name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path temporary = folder / "out.tmp";
  const fs::path partial = folder / "out.partial";
  const fs::path err = folder / "err.txt";
  std::ofstream(temporary) << "row\n";
  const ChildRun run = run_child_process(
      {},
      [&] {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        guard_foreign_code("prog", c.stop ? stop_now : nullptr);
        guard_time_limit(c.limit);
        guard_files(temporary.string(), partial.string(), nullptr);
        guard_kept("; 1 cell kept", c.keep);
        guard_enter("k at block 16KB on 2 cores", 0.001);
        if (!c.entered) guard_leave();
        fail(c.fault);
        return 0;
      },
      60);
  // What the child wrote, but for an emulator's own word on a signal that
  // ends the process it runs ("qemu: uncaught target signal 11 ...").
  std::string text;
  std::ifstream in(err);
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("qemu: ")) text += line + "\n";
  EXPECT_EQ(run.exited, c.ends_itself);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(text, c.line);
  const bool untouched = !c.ends_itself;
  EXPECT_EQ(fs::exists(temporary), untouched);
  EXPECT_EQ(fs::exists(partial), c.ends_itself && c.keep);
  fs::remove_all(folder);
}

const Case kCases[] = {
    {"segv", Fault::kSegv, true, 0, false, true, true, 1,
     "prog: k at block 16KB on 2 cores crashed (SIGSEGV); 1 cell kept\n"},
    {"abort", Fault::kAbort, true, 0, false, false, true, 1,
     "prog: k at block 16KB on 2 cores crashed (SIGABRT), aborted (abort(), "
     "an uncaught C++ exception or a Rust panic); 1 cell kept\n"},
    {"its_own", Fault::kSegv, false, 0, false, true, false, SIGSEGV, ""},
    {"hang", Fault::kSpin, true, 0.2, false, true, true, 1,
     "prog: k at block 16KB on 2 cores did not return within 0.2 s; 1 cell "
     "kept\n"},
    {"stop", Fault::kSpin, true, 60, true, true, true, 130,
     "prog: interrupted; 1 cell kept\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Guard, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& each) {
                           return each.param.name;
                         });

}  // namespace
