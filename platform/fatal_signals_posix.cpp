// The faults that end a process, on POSIX: one sigaction handler run on the
// thread's alternate signal stack, write, unlink, rename and _exit.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fatal_signals.h"

namespace {

FatalHandler g_handler = nullptr;
std::atomic<int> g_stop_status{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler sets the status");

void on_stop(int signal) { g_stop_status.store(128 + signal); }

// Big enough for the handler's frames and a sanitizer's, well above
// MINSIGSTKSZ.
constexpr std::size_t kStackBytes = 1 << 16;

constexpr char kAbortWords[] =
    "SIGABRT), aborted (abort(), an uncaught C++ exception or a Rust panic";

constexpr struct {
  int signal;
  const char* words;
} kFaults[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
               {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},
               {SIGTRAP, "SIGTRAP"}, {SIGABRT, kAbortWords}};

// The main thread's signal stack (volatile: only the leak checker reads it).
void* volatile g_main_stack = nullptr;

void on_fault(int signal, siginfo_t*, void*) {
  for (const auto& fault : kFaults)
    if (fault.signal == signal) g_handler(fault.words);
}

}  // namespace

void catch_fatal_signals(FatalHandler handler) {
  g_handler = handler;
  // The main thread's, for the life of the process: held in a global, so that
  // it is still reachable when the process ends.
  g_main_stack = own_signal_stack();
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const auto& fault : kFaults) sigaction(fault.signal, &action, nullptr);
}

void* own_signal_stack() {
  void* const memory = std::malloc(kStackBytes);
  if (memory == nullptr) return nullptr;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = kStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory);
    return nullptr;
  }
  return memory;
}

void drop_signal_stack(void* stack) {
  if (stack == nullptr) return;
  stack_t off = {};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  std::free(stack);
}

void default_fatal_action(const char* words) {
  for (const auto& fault : kFaults) {
    if (fault.words != words) continue;
    signal(fault.signal, SIG_DFL);
    // Pending until the handler returns, then the default action: a raised
    // signal (kill, raise) does not come again by itself as a faulting
    // instruction does.
    raise(fault.signal);
  }
}

void note_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int noted_stop_status() { return g_stop_status.load(); }

void write_error_now(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

std::intptr_t file_handle(std::FILE* file) { return fileno(file); }

void close_file_now(std::intptr_t handle) {
  if (handle >= 0) close(static_cast<int>(handle));
}

void remove_file_now(const char* path) { unlink(path); }

bool rename_file_now(const char* from, const char* to) {
  return rename(from, to) == 0;
}

void end_process_now(int status) { _exit(status); }
