// Windows launcher: CreateProcess with the program's standard output on a pipe,
// a memory limit through a job object, TerminateProcess to end it early.
#include <windows.h>

#include <cstdlib>

#include "launch.h"

namespace {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A program cross-built on another system and run under Wine has that
// system's path compiled in; Wine maps it to a DOS path.
std::string program_path() {
  const std::string built = HASHBENCH_EXE;
  if (built.empty() || built[0] != '/') return built;
  using ToDos = WCHAR* (*)(const char*);
  const auto to_dos =
      reinterpret_cast<ToDos>(reinterpret_cast<void (*)()>(GetProcAddress(
          GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos == nullptr) return built;
  WCHAR* wide = to_dos(built.c_str());
  if (wide == nullptr) std::abort();
  const int size =
      WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string path(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, path.data(), size, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, wide);
  path.pop_back();  // the terminating NUL
  return path;
}

// One argument as the C runtime's command-line parser reads it back.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
    return arg;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double before a quote, which gets one of its own.
    q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, '\\');
  return q + '"';
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Text-mode output, as Windows programs write it.
const char* native_line_end() { return "\r\n"; }

const char* why_no_address_space_limit() {
  return under_wine()
             ? "Wine ignores a job object's memory limit, and an "
               "address-space limit on Wine itself stops Wine before the "
               "program runs: this case runs on Linux and on Windows"
             : nullptr;
}

ProgramRun run_program(const Launch& launch) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  check(CreatePipe(&read_end, &write_end, &inheritable, 0));
  check(SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (launch.out == Stdout::kPipe) startup.hStdOutput = write_end;
  // kClosed: no standard output handle at all. kDevFull: Windows has no full
  // device; a pipe whose reading end is closed fails every write as well.
  HANDLE refused = nullptr;
  if (launch.out == Stdout::kDevFull) {
    HANDLE reader = nullptr;
    check(CreatePipe(&reader, &refused, &inheritable, 0));
    CloseHandle(reader);
    startup.hStdOutput = refused;
  }

  const std::string path = program_path();
  std::string command = quoted(path);
  for (const auto& a : launch.args) command += ' ' + quoted(a);
  PROCESS_INFORMATION process{};
  check(CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED, nullptr, nullptr, &startup, &process));
  HANDLE job = nullptr;
  if (launch.address_space != 0) {
    // Windows limits what a process commits rather than what it maps; the
    // pool is committed as it is allocated, so the allocation fails alike.
    job = CreateJobObjectA(nullptr, nullptr);
    check(job != nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limit.ProcessMemoryLimit = launch.address_space;
    check(SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                  &limit, sizeof limit));
    check(AssignProcessToJobObject(job, process.hProcess));
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  CloseHandle(write_end);
  if (refused != nullptr) CloseHandle(refused);

  ProgramRun run;
  bool reaped = false;
  bool stopped = false;
  std::string pending;
  char chunk[4096];
  for (DWORD got = 0; !stopped &&
                      ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) &&
                      got > 0;) {
    if (!reaped)
      reaped = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    stopped = take_output(launch, run, pending, chunk, got, !reaped);
  }
  if (stopped && !reaped) TerminateProcess(process.hProcess, 1);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (job != nullptr) CloseHandle(job);
  // An exception's code (0xC0000005 for an access violation) is no exit.
  run.status = stopped || code >= 0xC0000000u ? -1 : static_cast<int>(code);
  return run;
}
