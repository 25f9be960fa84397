// The faults that end a process, on Windows: a vectored exception handler of
// the exceptions that end a process, the C runtime's SIGABRT handler of
// abort(), a stack guarantee for the handler of a stack overflow, WriteFile,
// DeleteFileW, MoveFileExW and TerminateProcess.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "fatal_signals.h"
#include "faults_windows.h"

namespace {

FatalHandler g_handler = nullptr;
std::atomic<int> g_stop_status{0};

// The first Ctrl-C or Ctrl-Break noted; a second one, or a closed console,
// left to the default handler.
BOOL WINAPI on_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  return g_stop_status.compare_exchange_strong(none, 130) ? TRUE : FALSE;
}

constexpr char kAbortWords[] =
    "SIGABRT), aborted (abort(), an uncaught C++ exception or a Rust panic";

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  if (const char* words =
          windows_fault_words(info->ExceptionRecord->ExceptionCode))
    g_handler(words);
  return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int) { g_handler(kAbortWords); }

// What the handler of a stack overflow may use of the thread's stack.
constexpr ULONG kGuaranteeBytes = 1 << 16;

// A UTF-8 path as the system's wide one, in `wide` (MAX_PATH * 2 long).
bool widen(const char* path, wchar_t* wide, int room) {
  return MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, room) > 0;
}

}  // namespace

void catch_fatal_signals(FatalHandler handler) {
  g_handler = handler;
  own_signal_stack();
  AddVectoredExceptionHandler(1, on_exception);
  std::signal(SIGABRT, on_abort);
}

void* own_signal_stack() {
  ULONG bytes = kGuaranteeBytes;
  SetThreadStackGuarantee(&bytes);
  return nullptr;
}

void drop_signal_stack(void*) {}

void default_fatal_action(const char* words) {
  // The vectored handler hands the exception on; an abort ends as the C
  // runtime ends it.
  if (words == kAbortWords) TerminateProcess(GetCurrentProcess(), 3);
}

void note_stop_signals() { SetConsoleCtrlHandler(on_stop, TRUE); }

int noted_stop_status() { return g_stop_status.load(); }

void write_error_now(const char* text, std::size_t length) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(err, text, static_cast<DWORD>(length), &written, nullptr) ||
        written == 0)
      return;
    text += written;
    length -= written;
  }
}

std::intptr_t file_handle(std::FILE* file) {
  return _get_osfhandle(_fileno(file));
}

void close_file_now(std::intptr_t handle) {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void remove_file_now(const char* path) {
  static wchar_t wide[MAX_PATH * 2];
  if (widen(path, wide, MAX_PATH * 2)) DeleteFileW(wide);
}

bool rename_file_now(const char* from, const char* to) {
  static wchar_t wide_from[MAX_PATH * 2];
  static wchar_t wide_to[MAX_PATH * 2];
  return widen(from, wide_from, MAX_PATH * 2) &&
         widen(to, wide_to, MAX_PATH * 2) &&
         MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void end_process_now(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}
