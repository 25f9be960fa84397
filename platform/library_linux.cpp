// Shared libraries on Linux: dlopen with every symbol bound at once and none
// shared with other libraries, dladdr for the image of an address (not POSIX,
// though most systems have it), and glibc's dlinfo for the library's own link
// map, whose dynamic section lies in its image. The trial open is a fork, a
// dlopen in the child and its status.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "library.h"

namespace plugin_os {

namespace {

// The start of the image that holds `address`, or null.
const void* image_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGBUS:
      return "SIGBUS";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

int answer_trial_open() { return -1; }

std::string trial_open_fault(const std::filesystem::path& path) {
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    // No core file, no output (the open for good prints whatever is to be
    // printed, and what reports the crash is the parent's line), and the faults
    // end the child by their signal, whatever handler the program had.
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    for (const int fault : {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGABRT})
      std::signal(fault, SIG_DFL);
    _exit(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return {};
  if (!WIFSIGNALED(status)) return {};
  return "the system loader crashed on it (" + signal_name(WTERMSIG(status)) +
         "): not a complete shared library";
}

const void* open_library(const std::filesystem::path& path,
                         std::string& error) {
  void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* const why = dlerror();
    error = why != nullptr ? why : "dlopen failed";
  }
  return handle;
}

Function find_function(const void* library, const char* name) {
  void* const symbol = dlsym(const_cast<void*>(library), name);
  if (symbol == nullptr) return nullptr;
  // dlsym searches the library's dependencies too: the entry point must be the
  // library's own.
  const auto function = reinterpret_cast<Function>(symbol);
  return in_library(library, symbol) ? function : nullptr;
}

bool in_library(const void* library, const void* address) {
  // The library's image is the one that holds the map's dynamic section.
  void* const handle = const_cast<void*>(library);
  struct link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    return false;
  const void* const own = image_of(map->l_ld);
  return own != nullptr && image_of(address) == own;
}

}  // namespace plugin_os
