// The faults that end a process, caught in the process itself rather than in
// a child: what the guard over foreign code (guard.h) asks of the system.
// fatal_signals_posix.cpp installs a sigaction handler of SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP and SIGABRT run on the thread's alternate signal
// stack (sigaltstack), so that a stack overflow is caught too;
// fatal_signals_windows.cpp a vectored exception handler and a SIGABRT handler
// of the C runtime, with a stack guarantee for the handler of a stack
// overflow. Everything here but catch_fatal_signals may be called from the
// handler: it formats nothing and allocates nothing.
#ifndef HASHBENCH_PLATFORM_FATAL_SIGNALS_H_
#define HASHBENCH_PLATFORM_FATAL_SIGNALS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Called on a fault with the words that name it ("SIGSEGV"; an abort's words
// say what an abort is), on the faulting thread's own signal stack. It ends
// the process, or returns to let the fault end it as the system would.
using FatalHandler = void (*)(const char* words);

// Installs `handler` for the whole process, and gives the calling thread its
// signal stack.
void catch_fatal_signals(FatalHandler handler);

// The calling thread's own signal stack, for a thread that runs foreign code:
// a handle for drop_signal_stack, called by the same thread before it ends.
void* own_signal_stack();
void drop_signal_stack(void* stack);

// The faults' default action back, for a handler that returns (the fault then
// ends the process as the system would; an abort is raised again).
void default_fatal_action(const char* words);

// SIGINT and SIGTERM (on Windows Ctrl-C and Ctrl-Break) only noted from now
// on, for a watchdog to act on, the first of them; a second one ends the
// program as usual. What was noted: the exit status it asks for (130 for
// SIGINT and Ctrl-C, 143 for SIGTERM), 0 before any.
void note_stop_signals();
int noted_stop_status();

// Writes `length` bytes to standard error, whole (write(2) / WriteFile).
void write_error_now(const char* text, std::size_t length);
// The system's handle of an open file, and closing it at once: a file open on
// Windows can be neither removed nor renamed (fileno and close on POSIX,
// _get_osfhandle and CloseHandle on Windows).
std::intptr_t file_handle(std::FILE* file);
void close_file_now(std::intptr_t handle);
// A file removed, a file renamed in place of another (unlink and rename on
// POSIX, DeleteFileW and MoveFileExW on Windows; paths are UTF-8).
void remove_file_now(const char* path);
bool rename_file_now(const char* from, const char* to);
// Ends the process at once with `status`, the other threads wherever they
// are (_exit / TerminateProcess).
[[noreturn]] void end_process_now(int status);

#endif  // HASHBENCH_PLATFORM_FATAL_SIGNALS_H_
