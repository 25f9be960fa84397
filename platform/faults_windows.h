// The exceptions that end a process on Windows, and the words a crash line
// gives each: one table for the trial open, the check's child and the guard
// over foreign code. Only the Windows seam files include it.
#ifndef HASHBENCH_PLATFORM_FAULTS_WINDOWS_H_
#define HASHBENCH_PLATFORM_FAULTS_WINDOWS_H_

#include <windows.h>

struct WindowsFault {
  DWORD code;
  const char* words;
};

inline constexpr WindowsFault kWindowsFaults[] = {
    {EXCEPTION_ACCESS_VIOLATION, "access violation"},
    {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
    {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
};

// The words of `code` if it is one of the faults, else null.
inline const char* windows_fault_words(DWORD code) {
  for (const WindowsFault& fault : kWindowsFaults)
    if (fault.code == code) return fault.words;
  return nullptr;
}

#endif  // HASHBENCH_PLATFORM_FAULTS_WINDOWS_H_
