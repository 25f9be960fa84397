// Shared libraries on Windows: LoadLibraryExW with the full path, searching
// for the DLL's own dependencies beside it and in the system's directories (not
// the current directory, not PATH); GetModuleHandleExW for the module of an
// address.
#include <windows.h>

#include "library.h"

namespace plugin_os {

// A child here would be the program started again, through the check's child
// protocol: the header checks (library_file.h) stand alone.
std::string trial_open_fault(const std::filesystem::path&) { return {}; }

const void* open_library(const std::filesystem::path& path,
                         std::string& error) {
  const HMODULE module = LoadLibraryExW(
      path.c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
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
