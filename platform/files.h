// Files as the system gives them: creating a new file exclusively, whether an
// existing file may be written, replacing a file in one step, and the
// process's id. files_posix.cpp uses open(O_EXCL), access, rename and getpid;
// files_windows.cpp _wopen(_O_EXCL), the read-only attribute, MoveFileExW and
// GetCurrentProcessId. Paths are UTF-8.
#ifndef HASHBENCH_PLATFORM_FILES_H_
#define HASHBENCH_PLATFORM_FILES_H_

#include <cstdio>
#include <string>

// A new file at `path`, created only if no file has that name; null, with
// errno set, if it cannot be.
std::FILE* create_new_file(const std::string& path);
// Whether the existing file at `path` may be written.
bool may_write(const std::string& path);
// Puts `from` in the place of `to`, replacing it: rename on POSIX, MoveFileExW
// with MOVEFILE_REPLACE_EXISTING on Windows. False, with the reason in `why`,
// if the system refuses (on Windows, a target that another program holds
// open).
bool replace_file(const std::string& from, const std::string& to,
                  std::string& why);
// The process's id (to name a temporary file).
unsigned long process_id();

#endif  // HASHBENCH_PLATFORM_FILES_H_
