// Files on POSIX: a new file made with O_EXCL, access(2) for writability,
// rename(2), which replaces its target in one step, and getpid.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files.h"

std::FILE* create_new_file(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
  }
  return file;
}

bool may_write(const std::string& path) {
  return access(path.c_str(), W_OK) == 0;
}

bool replace_file(const std::string& from, const std::string& to,
                  std::string& why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  why = std::strerror(errno);
  return false;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }
