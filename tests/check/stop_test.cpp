// hashbench_check signalled by its id ends its check's process with it: run on
// a kernel that never returns, with a long time limit, it is sent SIGTERM,
// SIGINT or SIGHUP (and SIGINT to its group, as a terminal's Ctrl-C), and must
// end of that signal within seconds, leaving no process of its group or of its
// child's behind. Killed outright (SIGKILL), it leaves no child behind either.
// Linux only: the child is found in /proc.
//
//   stop_test WORK_DIR PROCESSES COMMAND...
//
// COMMAND (an emulator, then hashbench_check and its arguments) runs in
// WORK_DIR, and is signalled once its child's process group holds PROCESSES
// processes (1, or 2 for a kernel that starts one of its own). Whatever
// happens, every process it started is killed before the test ends, and the
// checker dies with the test should the test be killed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Stat {
  bool alive = false;  // there, and not a zombie
  pid_t ppid = 0;
  pid_t pgrp = 0;
  unsigned long long start = 0;  // since boot, in clock ticks: with the id,
                                 // the process, as ids are soon reused
};

Stat stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  Stat s;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return s;
  std::istringstream fields(text.substr(close + 1));
  char state = '?';
  if (!(fields >> state >> s.ppid >> s.pgrp)) return s;
  std::string skipped;
  for (int field = 6; field < 22; ++field) fields >> skipped;
  if (!(fields >> s.start)) return s;
  s.alive = state != 'Z' && state != 'X';
  return s;
}

std::vector<pid_t> processes() {
  std::vector<pid_t> pids;
  DIR* const proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0')
      pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return pids;
}

// The living processes whose parent is `parent`, or whose group is `group`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const pid_t p : processes()) {
    const Stat s = stat_of(p);
    if (s.alive && s.ppid == parent) found.push_back(p);
  }
  return found;
}
std::vector<pid_t> in_group(pid_t group) {
  std::vector<pid_t> found;
  for (const pid_t p : processes()) {
    const Stat s = stat_of(p);
    if (s.alive && s.pgrp == group) found.push_back(p);
  }
  return found;
}

// A process known by its id and its start.
struct Known {
  pid_t pid;
  unsigned long long start;
};
bool running(const Known& k) {
  const Stat now = stat_of(k.pid);
  return now.alive && now.start == k.start;
}

void nap() {
  const timespec ten_ms{0, 10'000'000};
  nanosleep(&ten_ms, nullptr);
}

// Polls `done` every 10 ms for at most `seconds`.
template <typename Done>
bool within(double seconds, Done done) {
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    if (done()) return true;
    nap();
  }
  return done();
}

struct Case {
  int signo;
  bool to_group;  // as a terminal's Ctrl-C: to the checker's process group
  const char* what;
};

// One case; an empty string when it held.
std::string run_case(const Case& c, const char* work_dir, std::size_t processes,
                     char** command) {
  std::fflush(stdout);
  const pid_t checker = fork();
  if (checker < 0) return "cannot fork";
  if (checker == 0) {
    setpgid(0, 0);
    // Should this test be killed (its time-out), the checker goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(work_dir) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(127);
    execvp(command[0], command);
    _exit(127);
  }
  setpgid(checker, checker);
  std::string failure;
  pid_t child = 0;
  unsigned long long child_start = 0;
  std::vector<Known> group;
  int status = 0;
  bool ended = false;
  if (!within(60, [&] {
        const std::vector<pid_t> found = children_of(checker);
        if (!found.empty()) {
          child = found[0];
          child_start = stat_of(child).start;
        }
        return child != 0 && in_group(child).size() >= processes;
      })) {
    failure = "no check's process with " + std::to_string(processes) +
              " in its group appeared within 60 s";
  } else {
    // The child's group and the checker's as they are signalled, each process
    // known by its start.
    for (const pid_t leader : {child, checker})
      for (const pid_t p : in_group(leader))
        group.push_back({p, stat_of(p).start});
    kill(c.to_group ? -checker : checker, c.signo);
    ended = within(
        20, [&] { return waitpid(checker, &status, WNOHANG) == checker; });
    if (!ended) {
      failure = "the checker did not end within 20 s";
    } else if (!WIFSIGNALED(status) || WTERMSIG(status) != c.signo) {
      failure = "the checker ended with status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status)
                                                 : 128 + WTERMSIG(status)) +
                ", not " + std::to_string(128 + c.signo);
    } else if (!within(10, [&] {
                 for (const Known& k : group)
                   if (running(k)) return false;
                 return true;
               })) {
      failure = "the check's process " + std::to_string(child) +
                " or one of its group or the checker's was left running";
    }
  }
  // Whatever happened, nothing is left; ids are soon reused, so a process is
  // killed only while it is still the one seen.
  for (const Known& k : group)
    if (running(k)) kill(k.pid, SIGKILL);
  if (child != 0 && running({child, child_start})) kill(-child, SIGKILL);
  if (!ended) {
    kill(-checker, SIGKILL);
    waitpid(checker, &status, 0);
  }
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: stop_test WORK_DIR PROCESSES COMMAND...\n");
    return 2;
  }
  const std::size_t processes = std::strtoul(argv[2], nullptr, 10);
  const Case cases[] = {
      {SIGTERM, false, "SIGTERM to its id"},
      {SIGINT, false, "SIGINT to its id"},
      {SIGHUP, false, "SIGHUP to its id"},
      {SIGINT, true, "SIGINT to its group (a terminal's Ctrl-C)"},
      {SIGKILL, false, "SIGKILL to its id"},
  };
  int failed = 0;
  for (const Case& c : cases) {
    // A killed checker kills nothing; its child dies with it (Linux's
    // parent-death signal), but not a process that child started.
    if (c.signo == SIGKILL && processes > 1) continue;
    const std::string failure = run_case(c, argv[1], processes, argv + 3);
    std::printf("%s: %s\n", c.what, failure.empty() ? "ok" : failure.c_str());
    if (!failure.empty()) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
