// Files on Windows: a new file made with _O_EXCL, the read-only
// attribute for writability, and MoveFileExW with MOVEFILE_REPLACE_EXISTING,
// which refuses a target that another program holds open, and
// GetCurrentProcessId.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "files.h"

namespace {

// The program's paths are UTF-8; Windows' wide calls take UTF-16.
std::wstring wide(const std::string& path) {
  // Passing -1 makes the count include the terminating null: "abc" gives 4, so the text is sized
  // to 4 for the second call, then cut to 3.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, text.data(), length);
  text.resize(static_cast<std::size_t>(length - 1));
  return text;
}

std::string last_error_text() {
  char text[256] = {};
  // Read before any other system call can overwrite it.
  const DWORD error = GetLastError();
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  // System messages end in a full stop and a line break, which would split the caller's line.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' ||
          message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  // A failed FormatMessageA returns length 0, so the bare number stands in, as "error 5".
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

std::FILE* create_new_file(const std::string& path) {
  const int fd =
      _wopen(wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
             _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    // The caller reads errno for the reason, and the cleanup calls may change it. The file is
    // closed first because Windows does not remove one that is open this way.
    const int error = errno;
    _close(fd);
    _wremove(wide(path).c_str());
    errno = error;
  }
  return file;
}

bool may_write(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool replace_file(const std::string& from, const std::string& to,
                  std::string& why) {
  // Write-through holds the return until the move is on disk. Without MOVEFILE_COPY_ALLOWED, a
  // move to another volume fails instead of becoming a copy.
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  why = last_error_text();
  return false;
}

unsigned long process_id() { return GetCurrentProcessId(); }
