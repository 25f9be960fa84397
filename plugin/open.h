// The loader's platform seam: opening a shared library for good, finding its
// entry point, and telling whether an address lies in its image.
// open_posix.cpp uses dlopen and dladdr, open_windows.cpp LoadLibraryExW and
// GetModuleHandleExW.
#ifndef HASHBENCH_PLUGIN_OPEN_H_
#define HASHBENCH_PLUGIN_OPEN_H_

#include <filesystem>
#include <string>

namespace plugin_os {

using Function = void (*)(void);

// Opens the library at the absolute `path`, never to be closed. Returns an
// opaque handle, or null with the system's reason in `error`.
const void* open_library(const std::filesystem::path& path, std::string& error);

// The library's own export `name`, or null.
Function find_function(const void* library, const char* name);

// Whether `address` lies in the image of `library`.
bool in_library(const void* library, const void* address);

}  // namespace plugin_os

#endif  // HASHBENCH_PLUGIN_OPEN_H_
