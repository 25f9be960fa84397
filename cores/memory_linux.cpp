// The memory seam on Linux: MemAvailable from /proc/meminfo, the limits of the
// process's cgroups (v2's memory.max and memory.current, or v1's
// memory.limit_in_bytes and memory.usage_in_bytes, from its own group up to
// the root of the hierarchy), the process's own limits (RLIMIT_AS and
// RLIMIT_DATA against /proc/self/statm, and what a thread takes: its stack
// and its malloc arena).
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "memory.h"
#include "pages.h"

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

// A soft limit of the process, or kNone.
std::uint64_t soft_limit(int resource) {
  rlimit limit = {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return kNone;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// What `limit` leaves once `used` is taken.
std::uint64_t left_of(std::uint64_t limit, std::uint64_t used) {
  if (limit == kNone) return kNone;
  return limit > used ? limit - used : 0;
}

}  // namespace

ProcessRoom process_room() {
  ProcessRoom room;
  // statm: size resident shared text lib data dt, in pages.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  statm >> size >> resident >> shared >> text >> lib >> data;
  const std::uint64_t page = page_size();
  room.left = std::min(left_of(soft_limit(RLIMIT_AS), size * page),
                       left_of(soft_limit(RLIMIT_DATA), data * page));
  // A thread's stack and its guard page, as the C library makes them.
  pthread_attr_t attributes;
  std::size_t stack = 8u << 20;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  room.per_thread = stack + page;
#ifdef __GLIBC__
  // glibc gives each thread that calls malloc (pinning does) an arena of its
  // own, reserved whole: HEAP_MAX_SIZE, twice the largest mmap threshold.
  room.per_thread += std::size_t{2} * 4 * 1024 * 1024 * sizeof(long);
#endif
  return room;
}

ProcessRoom (*room_figure)() = process_room;

std::uint64_t available_memory() {
  return std::min(mem_available(), cgroup_memory());
}

std::uint64_t (*memory_figure)() = available_memory;
