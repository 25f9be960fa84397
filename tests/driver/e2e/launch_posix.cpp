// POSIX launcher: fork, an address-space limit through setrlimit, exec.
//
// A program built for another processor runs under the emulator CMake names
// (HASHBENCH_EMULATOR: its command words, split at spaces; empty for a native
// build). qemu-user ignores the guest's setrlimit(RLIMIT_AS), and a limit set
// on qemu itself would bound qemu's own mappings, so there the address-space
// limit is qemu's -R, the size of the guest's address space.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "launch.h"

const char* why_no_address_space_limit() { return nullptr; }

const char* native_line_end() { return "\n"; }

namespace {

// Whether the program runs under an emulator.
constexpr bool kEmulated = HASHBENCH_EMULATOR[0] != '\0';

// The emulator's command words with the limit as its option, then the program
// and its arguments.
std::vector<std::string> command(const Launch& launch) {
  std::vector<std::string> words;
  std::istringstream emulator(HASHBENCH_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  if (kEmulated && launch.address_space != 0) {
    words.push_back("-R");
    words.push_back(std::to_string(launch.address_space));
  }
  words.push_back(HASHBENCH_EXE);
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  return words;
}

}  // namespace

ProgramRun run_program(const Launch& launch) {
  const std::vector<std::string> words = command(launch);
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    if (launch.address_space != 0 && !kEmulated) {
      const rlimit limit{launch.address_space, launch.address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (launch.out == Stdout::kPipe) dup2(fds[1], 1);
    if (launch.out == Stdout::kClosed) close(1);
    if (launch.out == Stdout::kDevFull) dup2(open("/dev/full", O_WRONLY), 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  ProgramRun run;
  bool reaped = false;
  bool stopped = false;
  int status = 0;
  std::string pending;
  char chunk[4096];
  for (ssize_t got;
       !stopped && (got = read(fds[0], chunk, sizeof chunk)) > 0;) {
    if (!reaped) reaped = waitpid(pid, &status, WNOHANG) == pid;
    stopped = take_output(launch, run, pending, chunk,
                          static_cast<std::size_t>(got), !reaped);
  }
  if (stopped && !reaped) kill(pid, SIGKILL);
  close(fds[0]);
  if (!reaped) waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) && !stopped ? WEXITSTATUS(status) : -1;
  return run;
}
