// Child processes on POSIX: fork, the child in a process group of its own, its
// output on a pipe, poll with a deadline, SIGKILL to the group on a time-out or
// when the parent is ended by SIGTERM, SIGINT or SIGHUP. The crash handler
// runs on its own stack (sigaltstack), so that a stack overflow is reported
// too.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "child_guard.h"
#include "child_process.h"

static_assert(SIGABRT == kAbortCode, "an abort's code is SIGABRT's");

namespace {

int g_out_fd = -1;
CrashLine g_crash_line = nullptr;

// The signals that end the parent, and the running child's process group (0
// when none), for their handler.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t g_child_group = 0;

// Kills the running child's group, then ends the parent of the signal itself,
// so that its status says which one (128 + the signal, to a shell).
void on_stop(int signo) {
  const pid_t group = g_child_group;
  if (group > 0) kill(-group, SIGKILL);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
  // Blocked while the handler runs: delivered, and fatal, when it returns.
  raise(signo);
}

// Installs on_stop for each stop signal that has its default action (one the
// caller ignores stays ignored), once.
void handle_stop_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int s : kStopSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (const int other : kStopSignals) sigaddset(&sa.sa_mask, other);
    sigaction(s, &sa, nullptr);
  }
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

void on_crash(int signo, siginfo_t* info, void*) {
  char line[256];
  const std::size_t n =
      g_crash_line(line, static_cast<std::uint64_t>(signo),
                   reinterpret_cast<std::uintptr_t>(
                       info != nullptr ? info->si_addr : nullptr));
  if (write(g_out_fd, line, n) < 0) _exit(4);
  _exit(3);
}

// Forks a child that runs `body` in a process group of its own, writing to
// fds[1], and makes it the one the stop handler kills.
pid_t start_child(const std::function<int()>& body, const int fds[2]) {
  handle_stop_signals();
  // The stop signals wait until the child's group is there and known.
  const sigset_t stops = stop_signals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    // Both set the group, so that it exists whichever runs first.
    setpgid(0, 0);
    end_with_parent(parent);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (const int s : kStopSignals) {
      struct sigaction old {};
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == on_stop)
        sigaction(s, &sa, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(fds[0]);
    g_out_fd = fds[1];
    _exit(body());
  }
  setpgid(pid, pid);
  g_child_group = pid;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(fds[1]);
  return pid;
}

// Waits for the child to end and returns its status. It is waited for
// unreaped first, so that its group's id is no one else's while the stop
// handler may still kill it; then whatever it left in its group is killed.
int end_child(pid_t pid) {
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  kill(-pid, SIGKILL);
  const sigset_t stops = stop_signals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  g_child_group = 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void child_write(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(g_out_fd, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      _exit(4);
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void handle_crashes(CrashLine line) {
  g_crash_line = line;
  static char alt_stack[1 << 16];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_crash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (const int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT})
    sigaction(s, &sa, nullptr);
}

bool crash_at_instruction(std::uint64_t code) {
  return code == SIGILL || code == SIGFPE || code == SIGTRAP;
}

std::string crash_name(std::uint64_t code) {
  switch (code) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal " + std::to_string(code);
  }
}

ChildRun run_child_process(const std::vector<std::string>& /*child_args*/,
                           const std::function<int()>& body, double seconds) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = start_child(body, fds);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready =
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) std::abort();
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  if (run.timed_out) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // should its group have failed
  }
  const int status = end_child(pid);
  if (run.timed_out) {
    // What it wrote before it was stopped.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
      run.output.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  run.exited = WIFEXITED(status);
  run.status = run.exited            ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? WTERMSIG(status)
                                     : -1;
  return run;
}
