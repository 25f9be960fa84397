/*
 * Checks an output path before anything is written, then collects text in memory and hands it to
 * the system at each stream flush. A regular file is written under a temporary name in the
 * target's folder, and a successful finish moves it onto the target, while keep_partial moves it
 * to the partial name. An empty temporary_ stands for direct writing, and later also for a file
 * already moved, so the destructor has nothing to remove. The first failed write stays in the
 * buffer's error_, which close reads.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "files.h"

namespace {

namespace fs = std::filesystem;

bool write_and_flush(std::FILE* file, const char* data, std::size_t bytes) {
  return std::fwrite(data, 1, bytes, file) == bytes && std::fflush(file) == 0;
}

// Gives a text even for errno 0, because callers take an empty error to mean that no write has
// failed.
std::string reason(int error) {
  return error != 0 ? std::strerror(error) : "the system gave no reason";
}

// Where the links from `path` end when the file there does not exist yet.
std::string link_end(const fs::path& path) {
  std::error_code error;
  fs::path at = path;
  // The hop limit ends the walk if the links keep leading on.
  for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(at, error));
       ++hop) {
    const fs::path to = fs::read_symlink(at, error);
    if (error) break;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  const fs::path end = fs::weakly_canonical(at, error);
  return (error ? at : end).string();
}

}  // namespace

bool (*writable)(const std::string&) = may_write;
bool (*write_bytes)(std::FILE*, const char*, std::size_t) = write_and_flush;
bool (*put_in_place)(const std::string&, const std::string&,
                     std::string&) = replace_file;
std::FILE* (*make_temporary)(const std::string&) = create_new_file;

// The buffer sets up no put area, so single characters arrive here one by one. For eof there is
// nothing to store, and not_eof turns it into a value that does not signal failure.
CheckedBuffer::int_type CheckedBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof()))
    pending_.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize CheckedBuffer::xsputn(const char* data, std::streamsize count) {
  pending_.append(data, static_cast<std::size_t>(count));
  return count;
}

int CheckedBuffer::sync() {
  // After one failure nothing more is written, so the file never has later rows following a lost
  // one.
  if (!error_.empty()) return -1;
  if (pending_.empty()) return 0;
  errno = 0;
  const bool written = write_bytes(file_, pending_.data(), pending_.size());
  // Cleared on failure too, since part of the text may already be in the file and a second try
  // would repeat it.
  pending_.clear();
  if (written) return 0;
  error_ = reason(errno);
  return -1;
}

OutputFile::OutputFile(std::string path, std::string target,
                       std::string temporary, std::FILE* file)
    : path_(std::move(path)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      file_(file),
      buffer_(file),
      stream_(&buffer_) {}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path,
                                             std::string& why) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) {
    why = "-o: " + path + " is a folder";
    return nullptr;
  }
  // Such a loop leaves the status unknown, which exists() reports as false. Without this test the
  // path would be handled as a file yet to be made.
  if (error == std::errc::too_many_symbolic_link_levels) {
    why = "-o: " + path +
          " is not a regular file we may replace: its links go round in a "
          "circle";
    return nullptr;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A pipe, a terminal, a device: written directly, as it comes.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      why = "-o: cannot write " + path + ": " + reason(errno);
      return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(path, path, "", file));
  }
  // A link is followed to the regular file it names, which is replaced (or
  // made, if it is not there yet); the link is kept.
  std::string target = path;
  if (fs::is_symlink(fs::symlink_status(path, error)))
    target = fs::exists(status) ? fs::canonical(path, error).string()
                                : link_end(path);
  fs::path folder = fs::path(target).parent_path();
  // A bare name such as out.csv has an empty parent path, which stands for the current folder.
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, error)) {
    why = "-o: no folder " + folder.string() + " for " + path;
    // Something is there, but not a folder: a file, or a folder's name taken.
    std::error_code unused;
    if (fs::exists(fs::status(folder, unused)))
      why += ": " + folder.string() + " is a file, not a folder";
    return nullptr;
  }
  // On POSIX a rename needs permission on the folder, not on the file it replaces, so a read-only
  // target has to be caught here.
  if (fs::exists(status) && !writable(target)) {
    why = "-o: cannot write " + path + ": it may not be written";
    return nullptr;
  }
  // Beside the target, so that putting it in place is a rename.
  for (int n = 0; n < 100; ++n) {
    // For out.csv and process 1234 the first name tried is out.csv.1234-0.tmp, then
    // out.csv.1234-1.tmp.
    const std::string temporary = target + "." + std::to_string(process_id()) +
                                  "-" + std::to_string(n) + ".tmp";
    errno = 0;
    std::FILE* file = make_temporary(temporary);
    if (file != nullptr)
      return std::unique_ptr<OutputFile>(
          new OutputFile(path, target, temporary, file));
    // Only a name already taken is worth another number; other errors end the search at once.
    if (errno != EEXIST) {
      why = "-o: cannot write " + path +
            ": no file can be made in its folder " + folder.string() + " (" +
            reason(errno) + ")";
      return nullptr;
    }
  }
  why = "-o: cannot write " + path + ": no name is free for its temporary file";
  return nullptr;
}

// Text not yet flushed from the buffer is dropped here, as only close flushes the stream.
OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

bool OutputFile::close(std::string& why) {
  stream_.flush();
  // file_ is emptied before fclose, so that the destructor cannot close the file again even if
  // fclose fails.
  std::FILE* file = std::exchange(file_, nullptr);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!write_error().empty() || !closed) {
    why = "cannot write " + path_ + ": " +
          (write_error().empty() ? reason(errno) : write_error());
    return false;
  }
  return true;
}

bool OutputFile::finish(std::string& why) {
  if (file_ != nullptr && !close(why)) return false;
  if (direct()) return true;
  std::string refused;
  if (!put_in_place(temporary_, target_, refused)) {
    why = "cannot put " + path_ + " in place: " + refused;
    return false;  // the destructor removes the temporary file
  }
  // With the name cleared, the destructor leaves the moved file alone.
  temporary_.clear();
  return true;
}

bool OutputFile::keep_partial(std::string& why) {
  if (file_ != nullptr) {
    // What was written before a failed write is kept all the same.
    std::string unused;
    close(unused);
  }
  if (direct()) return true;
  std::string refused;
  if (!put_in_place(temporary_, partial_path(), refused)) {
    why = refused;
    return false;
  }
  temporary_.clear();
  return true;
}
