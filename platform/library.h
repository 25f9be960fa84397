// Shared libraries: opening one in a child first, opening it for good, finding
// its own exports, and telling whether an address lies in its image.
// library_linux.cpp uses fork, dlopen, dlsym, dladdr and glibc's dlinfo;
// library_windows.cpp LoadLibraryExW, GetProcAddress and GetModuleHandleExW,
// and this program started again for the trial open.
#ifndef HASHBENCH_PLATFORM_LIBRARY_H_
#define HASHBENCH_PLATFORM_LIBRARY_H_

#include <filesystem>
#include <string>

namespace plugin_os {

using Function = void (*)(void);

// Opens the library at the absolute `path`, never to be closed. Returns an
// opaque handle, or null with the system's reason in `error`.
const void* open_library(const std::filesystem::path& path, std::string& error);

// Opens the library at the absolute `path` first in a short-lived child
// process, where a crash of the system's loader ends the child alone. Empty
// when the child opened it, or failed to without a crash (open_library then
// says why), or no child could be made; else one line naming the signal. On
// Windows, where a child is this program started again, only in a program
// that answers trial opens (answer_trial_open); elsewhere empty at once.
std::string trial_open_fault(const std::filesystem::path& path);

// Called first thing in main by a program that loads plug-ins, for the trial
// open's child where it is this program started again (Windows): in that
// child (its arguments `--trial-open PATH` alone) it opens the library and
// returns the child's exit status, 0 if it opened and 1 if not (a crash ends
// it); else it returns -1, and the program's trial opens are made in such a
// child from then on. On POSIX, where the child is a fork, always -1.
int answer_trial_open();

// The library's own export `name` (not one of its dependencies'), or null.
Function find_function(const void* library, const char* name);

// Whether `address` lies in the image of `library`.
bool in_library(const void* library, const void* address);

}  // namespace plugin_os

#endif  // HASHBENCH_PLATFORM_LIBRARY_H_
