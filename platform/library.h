// Shared libraries: opening one in a child first, opening it for good, finding
// its own exports, and telling whether an address lies in its image.
// library_linux.cpp uses fork, dlopen, dlsym, dladdr and glibc's dlinfo;
// library_windows.cpp LoadLibraryExW, GetProcAddress and GetModuleHandleExW.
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
// Windows, where a child is a program started again, it returns empty at once.
std::string trial_open_fault(const std::filesystem::path& path);

// The library's own export `name` (not one of its dependencies'), or null.
Function find_function(const void* library, const char* name);

// Whether `address` lies in the image of `library`.
bool in_library(const void* library, const void* address);

}  // namespace plugin_os

#endif  // HASHBENCH_PLATFORM_LIBRARY_H_
