// The memory seam on Linux: MemAvailable from /proc/meminfo, the limits of the
// process's cgroups (v2's memory.max and memory.current, or v1's
// memory.limit_in_bytes and memory.usage_in_bytes, from its own group up to
// the root of the hierarchy), and anonymous mappings for the blocks.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "memory.h"

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// The first number in the file at `path`, or kNone (no such file, "max").
std::uint64_t number_in(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (in >> value) return value;
  return kNone;
}

std::uint64_t mem_available() {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib = 0;
    if (fields >> key >> kib && key == "MemAvailable:") return kib * 1024;
  }
  return kNone;
}

// What a cgroup directory and those above it (up to `root`) still allow.
std::uint64_t cgroup_headroom(const std::string& root, std::string path,
                              const char* limit_file, const char* usage_file) {
  std::uint64_t headroom = kNone;
  for (;;) {
    const std::string dir = root + path;
    const std::uint64_t limit = number_in(dir + "/" + limit_file);
    // No file reads as kNone; v1 writes "no limit" as a number near 2^63.
    if (limit < (std::uint64_t{1} << 62)) {
      const std::uint64_t usage = number_in(dir + "/" + usage_file);
      const std::uint64_t used = usage == kNone ? 0 : usage;
      headroom = std::min(headroom, limit > used ? limit - used : 0);
    }
    if (path.empty() || path == "/") break;
    path.resize(path.find_last_of('/'));
  }
  return headroom;
}

// The smallest headroom of the process's memory cgroups (v2, or v1's memory
// controller), from /proc/self/cgroup.
std::uint64_t cgroup_memory() {
  std::ifstream in("/proc/self/cgroup");
  std::uint64_t headroom = kNone;
  for (std::string line; std::getline(in, line);) {
    // hierarchy-ID:controllers:path
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      // v2 is mounted at /sys/fs/cgroup, or beside v1 at .../unified.
      for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
        headroom = std::min(headroom, cgroup_headroom(root, path, "memory.max",
                                                      "memory.current"));
    } else if (("," + controllers + ",").find(",memory,") !=
               std::string::npos) {
      headroom =
          std::min(headroom, cgroup_headroom("/sys/fs/cgroup/memory", path,
                                             "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
    }
  }
  return headroom;
}

}  // namespace

std::uint64_t available_memory() {
  return std::min(mem_available(), cgroup_memory());
}

std::uint64_t (*memory_figure)() = available_memory;

std::size_t page_bytes() {
  const long bytes = sysconf(_SC_PAGESIZE);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 4096;
}

void* allocate_pages(std::size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void free_pages(void* pages, std::size_t bytes) { munmap(pages, bytes); }
