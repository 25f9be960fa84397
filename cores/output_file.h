// The -o file of hashbench_cores, written so that nothing is lost: checked and
// opened before the first cell, its rows written into a temporary file beside
// it and renamed into place once the sweep is done, every write checked.
// A sweep that stops part-way leaves the previous file as it was and keeps the
// rows written so far beside it, as FILE.partial. An output that is not a
// regular file (a pipe, a terminal, /dev/full) is written directly.
#ifndef HASHBENCH_CORES_OUTPUT_FILE_H_
#define HASHBENCH_CORES_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// What the output asks of the system, through pointers that a test may point
// elsewhere to fail it: whether an existing file may be written (may_write),
// writing `bytes` bytes and flushing them to the system (false, with errno
// set, if a write fails; by default fwrite and fflush), and putting a file in
// place of another (replace_file), and making the temporary file beside the
// target (null, with errno set, if it cannot be made; create_new_file).
extern bool (*writable)(const std::string& path);
extern bool (*write_bytes)(std::FILE* file, const char* data,
                           std::size_t bytes);
extern bool (*put_in_place)(const std::string& from, const std::string& to,
                            std::string& why);
extern std::FILE* (*make_temporary)(const std::string& path);

// A stream buffer that hands what it holds to write_bytes at each flush, so
// that a row is one write, and remembers the first failure.
class CheckedBuffer : public std::streambuf {
 public:
  explicit CheckedBuffer(std::FILE* file) : file_(file) {}
  // Empty until a write fails; then the system's reason.
  const std::string& error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  std::FILE* file_;
  std::string pending_;
  std::string error_;
};

class OutputFile {
 public:
  // Checks -o's `path` and opens it: its folder exists and is a folder, it is
  // not a folder, its links end at a file, it may be written and a file may be
  // made beside it. Null, with the one line that says why in `why`, if not.
  static std::unique_ptr<OutputFile> open(const std::string& path,
                                          std::string& why);
  // Closes the file; a temporary file still there is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }
  // The first failed write's reason, or empty.
  const std::string& write_error() const { return buffer_.error(); }
  // Written directly: not through a temporary file.
  bool direct() const { return temporary_.empty(); }
  const std::string& path() const { return path_; }
  // The temporary file the rows go to; empty if direct. Its stream.
  const std::string& temporary_path() const { return temporary_; }
  std::FILE* stdio_file() const { return file_; }
  std::string partial_path() const { return target_ + ".partial"; }

  // The sweep is done: closes the file and puts it in place of the target.
  // False, with the reason in `why` (the temporary removed), if it cannot.
  bool finish(std::string& why);
  // The sweep stopped part-way: closes the file and keeps what it has as
  // partial_path(). False, with the reason in `why`, if it cannot.
  bool keep_partial(std::string& why);

 private:
  OutputFile(std::string path, std::string target, std::string temporary,
             std::FILE* file);
  bool close(std::string& why);

  std::string path_;       // as given
  std::string target_;     // the regular file it names, links followed
  std::string temporary_;  // beside the target; empty if direct
  std::FILE* file_;
  CheckedBuffer buffer_;
  std::ostream stream_;
};

#endif  // HASHBENCH_CORES_OUTPUT_FILE_H_
