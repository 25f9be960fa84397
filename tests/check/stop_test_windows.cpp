// hashbench_check on Windows ends with its check's process however it ends:
// run on a kernel that never returns, with a long time limit, it is ended
// with TerminateProcess, and its check's process (in the checker's job) must
// end too, within seconds.
//
//   stop_test_windows COMMAND...
//
// COMMAND (hashbench_check and its arguments) runs in the current directory.
// Whatever happens, every process it started is ended before the test ends.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

// The id of a process whose parent is `parent`, or 0.
DWORD child_of(DWORD parent) {
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snap, &e); more && found == 0;
       more = Process32NextW(snap, &e))
    if (e.th32ParentProcessID == parent && e.th32ProcessID != parent)
      found = e.th32ProcessID;
  CloseHandle(snap);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stop_test_windows COMMAND...\n");
    return 2;
  }
  std::wstring command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    command +=
        (i > 1 ? L" \"" : L"\"") + std::wstring(arg.begin(), arg.end()) + L"\"";
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION checker{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &si, &checker)) {
    std::fprintf(stderr, "cannot start the checker (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  CloseHandle(checker.hThread);
  DWORD child_id = 0;
  for (int i = 0; i < 6000 && child_id == 0; ++i) {
    child_id = child_of(checker.dwProcessId);
    if (child_id == 0) Sleep(10);
  }
  const HANDLE child =
      child_id != 0
          ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child_id)
          : nullptr;
  int rc = 0;
  if (child == nullptr) {
    std::printf("no check's process appeared within 60 s\n");
    rc = 1;
  } else {
    TerminateProcess(checker.hProcess, 1);
    WaitForSingleObject(checker.hProcess, 20000);
    if (WaitForSingleObject(child, 20000) != WAIT_OBJECT_0) {
      std::printf("the check's process %lu was left running\n",
                  static_cast<unsigned long>(child_id));
      rc = 1;
    } else {
      std::printf("the checker ended, and its check's process with it\n");
    }
  }
  // Whatever happened, nothing is left.
  if (child != nullptr) {
    TerminateProcess(child, 1);
    CloseHandle(child);
  }
  TerminateProcess(checker.hProcess, 1);
  CloseHandle(checker.hProcess);
  return rc;
}
