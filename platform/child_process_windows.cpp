// Child processes on Windows: this program started again (CreateProcessW) with
// the arguments it is given, in a job object that ends it with this program,
// its standard output a pipe read by a thread, TerminateProcess on a time-out.
// A vectored handler reports the exceptions that end a process, and a SIGABRT
// handler the C runtime's abort().
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "child_process.h"
#include "faults_windows.h"

namespace {

CrashLine g_crash_line = nullptr;

// abort(), and so an uncaught C++ exception, raises the C runtime's SIGABRT
// before it ends the process with status 3: the crash line, with the code
// the POSIX build gives an abort.
void on_abort(int) {
  char line[256];
  const std::size_t n = g_crash_line(line, kAbortCode, 0);
  child_write(line, n);
  TerminateProcess(GetCurrentProcess(), 3);
}

// The job every child is put in: closed when this program ends, however it
// ends, which ends the children (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE). Null if
// the system gave none.
HANDLE g_job = nullptr;

// Ctrl-C, Ctrl-Break, a closed console, a logoff or a shutdown: the children
// end first, then the system's handler ends this program.
BOOL WINAPI on_console_event(DWORD) {
  if (g_job != nullptr) TerminateJobObject(g_job, 1);
  return FALSE;
}

HANDLE children_job() {
  static const HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (j == nullptr) return j;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      CloseHandle(j);
      return HANDLE{nullptr};
    }
    g_job = j;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return j;
  }();
  return job;
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* const r = info->ExceptionRecord;
  if (windows_fault_words(r->ExceptionCode) == nullptr)
    return EXCEPTION_CONTINUE_SEARCH;
  std::uintptr_t address = 0;
  if ((r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
       r->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
      r->NumberParameters >= 2)
    address = static_cast<std::uintptr_t>(r->ExceptionInformation[1]);
  char line[256];
  const std::size_t n = g_crash_line(line, r->ExceptionCode, address);
  child_write(line, n);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::string& arg) {
  std::wstring wide(arg.size(), L'\0');
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()),
                          wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos)
    return wide;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : wide) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

}  // namespace

void child_write(const char* text, std::size_t length) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(out, text, static_cast<DWORD>(length), &written, nullptr))
      TerminateProcess(GetCurrentProcess(), 4);
    text += written;
    length -= written;
  }
}

void handle_crashes(CrashLine line) {
  g_crash_line = line;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  AddVectoredExceptionHandler(1, on_exception);
  std::signal(SIGABRT, on_abort);
}

bool crash_at_instruction(std::uint64_t code) {
  return code == EXCEPTION_ILLEGAL_INSTRUCTION ||
         code == EXCEPTION_PRIV_INSTRUCTION ||
         code == EXCEPTION_INT_DIVIDE_BY_ZERO;
}

std::string crash_name(std::uint64_t code) {
  if (const char* words = windows_fault_words(static_cast<DWORD>(code)))
    return words;
  if (code == kAbortCode) return "SIGABRT";
  return "exception " + std::to_string(code);
}

ChildRun run_child_process(const std::vector<std::string>& child_args,
                           const std::function<int()>& /*body*/,
                           double seconds) {
  ChildRun run;
  wchar_t self[32768];
  const DWORD self_length = GetModuleFileNameW(nullptr, self, 32768);
  if (self_length == 0 || self_length >= 32768) std::abort();
  std::wstring command = L"\"" + std::wstring(self, self_length) + L"\"";
  for (const std::string& arg : child_args) command += L" " + quoted(arg);

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) std::abort();
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const HANDLE job = children_job();
  // A start can fail for want of the moment's resources (Wine on a loaded
  // machine: "failed to map the shared user data"); that says nothing of the
  // kernel, so it is tried again before the checker gives up.
  bool started = false;
  for (int attempt = 1; attempt <= 5 && !started; ++attempt) {
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                             CREATE_SUSPENDED, nullptr, nullptr, &si, &pi) != 0;
    if (!started) Sleep(static_cast<DWORD>(200 * attempt));
  }
  if (!started) {
    std::fprintf(stderr,
                 "hashbench_check: cannot start a check's process (error "
                 "%lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    std::abort();
  }
  // Put in the job before it runs a step, so that nothing it starts escapes
  // it. Where this program's own job allows none (a system without nested
  // jobs), the child goes without, ended on a time-out still.
  if (job != nullptr) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(write_end);
  CloseHandle(pi.hThread);
  std::thread reader([&] {
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0)
      run.output.append(buf, n);
  });
  const DWORD ms = static_cast<DWORD>(seconds * 1000.0);
  if (WaitForSingleObject(pi.hProcess, ms) == WAIT_TIMEOUT) {
    run.timed_out = true;
    TerminateProcess(pi.hProcess, 124);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  reader.join();
  CloseHandle(read_end);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  run.exited = !run.timed_out;
  run.status = static_cast<int>(code);
  return run;
}
