// Shared libraries on Windows: LoadLibraryExW with the full path, searching
// for the DLL's own dependencies beside it and in the system's directories (not
// the current directory, not PATH); GetModuleHandleExW for the module of an
// address; the trial open in this program started again (CreateProcessW,
// through child_process.h), whose exit status is the exception that ended it.
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <cwchar>

#include "child_process.h"
#include "faults_windows.h"
#include "library.h"

namespace plugin_os {

namespace {

constexpr DWORD kLoadFlags =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
constexpr wchar_t kTrialOption[] = L"--trial-open";

// Whether this program answers trial opens: its children are trial opens.
bool g_answers = false;

// In the trial's child: a fault ends it with the exception's code as its
// status, before the loader's own handlers may turn it into a failed load.
LONG CALLBACK end_with_fault(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (windows_fault_words(code) != nullptr)
    TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int answer_trial_open() {
  int count = 0;
  LPWSTR* const args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return -1;
  int status = -1;
  if (count == 3 && std::wcscmp(args[1], kTrialOption) == 0) {
    // No dialog box of the system's: a fault ends the child, whose status
    // says which.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    AddVectoredExceptionHandler(1, end_with_fault);
    status = LoadLibraryExW(args[2], nullptr, kLoadFlags) != nullptr ? 0 : 1;
  } else {
    g_answers = true;
  }
  LocalFree(args);
  return status;
}

std::string trial_open_fault(const std::filesystem::path& path) {
  if (!g_answers) return {};
  const std::u8string utf8 = path.u8string();
  const ChildRun run = run_child_process(
      {"--trial-open", std::string(utf8.begin(), utf8.end())}, {}, 60);
  // Opened, refused, timed out or ended from outside: the open for good says
  // the rest.
  if (run.timed_out || run.status == 0 || run.status == 1) return {};
  return "the system loader crashed on it (" +
         crash_name(static_cast<std::uint32_t>(run.status)) +
         "): not a complete DLL";
}

const void* open_library(const std::filesystem::path& path,
                         std::string& error) {
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kLoadFlags);
  if (module == nullptr) {
    error = "LoadLibraryExW failed, error " + std::to_string(GetLastError());
  }
  return module;
}

Function find_function(const void* library, const char* name) {
  const HMODULE module = static_cast<HMODULE>(const_cast<void*>(library));
  // FARPROC to a function pointer of another type, through void (*)(void).
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
}

bool in_library(const void* library, const void* address) {
  HMODULE owner = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &owner))
    return false;
  return owner == static_cast<HMODULE>(const_cast<void*>(library));
}

}  // namespace plugin_os
