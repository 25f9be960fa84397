// hashbench_cores -o FILE, case by case: a bad -o refused before any cell; a
// failed write, a failure part-way and Ctrl-C leaving the previous FILE byte
// for byte and the complete rows in FILE.partial; a memory refusal under the
// process's own limit before the first cell; a done sweep putting FILE in
// place with nothing left beside it. Each case asserts the exit status, the
// one line and every file in the folder afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cores_standins.h"
#include "interrupt.h"
#include "memory.h"
#include "output_file.h"
#include "pages.h"
#include "run_cores.h"
#include "team.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPrevious[] = "kernel,block\nan earlier run,16KB\n";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Standard error that calls `action` once it has said "cell N of": during
// the cell after the N-th, through the next stand-in call.
class ProgressWatch : public std::stringbuf {
 public:
  ProgressWatch(int after_cells, void (*action)())
      : mark_("cell " + std::to_string(after_cells) + " of "),
        action_(action) {}

 protected:
  int sync() override {
    if (action_ != nullptr && str().find(mark_) != std::string::npos) {
      before_next_call(action_);
      action_ = nullptr;
    }
    return 0;
  }

 private:
  std::string mark_;
  void (*action_)();
};

// The seams a case points elsewhere.
int writes_until_failure = 0;  // the n-th write fails; 0: none
bool fail_nth_write(std::FILE* file, const char* data, std::size_t bytes) {
  if (--writes_until_failure == 0) {
    errno = ENOSPC;
    return false;
  }
  return std::fwrite(data, 1, bytes, file) == bytes && std::fflush(file) == 0;
}
int takes_until_failure = 0;  // the n-th take of pages fails
void* fail_nth_take(std::size_t bytes) {
  return --takes_until_failure == 0 ? nullptr : allocate_pages(bytes);
}
bool held_open(const std::string&, const std::string&, std::string& why) {
  why = "the file is held open by another program";
  return false;
}
bool never_writable(const std::string&) { return false; }
std::FILE* no_temporary(const std::string&) {
  errno = EACCES;
  return nullptr;
}
ProcessRoom small_room() { return {50u << 20, 8u << 20}; }
void set_stop_flag() { stop_asked.store(true); }

// What a file in the folder holds afterwards.
enum class Holds { kEarlierRun, kCsvRows, kTableOfBlocks };
struct Expected {
  const char* name;  // in the folder; "FILE" stands for the -o file's name
  Holds holds;
  int rows = 0;  // CSV rows, or table blocks
};

struct Case {
  const char* what;
  const char* output;  // the -o path in the folder; "" is the folder itself
  bool previous;       // the folder has a FILE with kPrevious in it
  std::vector<std::string> args;
  int status;
  const char* line;  // the last line of standard error; {} is the folder
  std::vector<Expected> files;
  // The seams.
  int fail_write = 0;
  int fail_take = 0;
  int interrupt_after = 0;
  void (*interrupt)() = deliver_interrupt;
  bool refuse_replace = false;
  bool small_limit = false;
  bool not_writable = false;  // the existing file may not be written
  bool no_temporary = false;  // no file may be made in the folder
};

// Three kernels at one block size on one core; with two blocks, 128KB's
// cells come first.
std::vector<std::string> sweep(const char* blocks, const char* format) {
  return {"--cores", "1",         "--blocks",
          blocks,    "--kernels", "XXH_256,FNV1A_Talvane,CRC32_SlicingBy8K2",
          "--bytes", "16K",       "--format",
          format};
}

const Case CASES[] = {
    {"a folder",
     "",
     true,
     sweep("16KB", "csv"),
     2,
     "-o: {} is a folder",
     {{"FILE", Holds::kEarlierRun}}},
    {"in a missing folder",
     "missing/run.csv",
     true,
     sweep("16KB", "csv"),
     2,
     "-o: no folder {}/missing for {}/missing/run.csv",
     {{"FILE", Holds::kEarlierRun}}},
    {"in a file taken for a folder",
     "run.csv/run.csv",
     true,
     sweep("16KB", "csv"),
     2,
     "-o: no folder {}/run.csv for {}/run.csv/run.csv: {}/run.csv is a file, "
     "not a folder",
     {{"FILE", Holds::kEarlierRun}}},
    {"done",
     "run.csv",
     true,
     sweep("16KB", "csv"),
     0,
     nullptr,
     {{"FILE", Holds::kCsvRows, 3}}},
    {"done, into a new file",
     "run.csv",
     false,
     sweep("16KB", "json"),
     0,
     nullptr,
     {{"FILE", Holds::kCsvRows, 2}}},  // three lines, no header
    {"the third write fails",
     "run.csv",
     true,
     sweep("16KB", "csv"),
     1,
     "cannot write {}/run.csv: No space left on device; 1 cell kept in "
     "{}/run.csv.partial, {}/run.csv left as it was",
     {{"FILE", Holds::kEarlierRun}, {"FILE.partial", Holds::kCsvRows, 1}},
     3},
    {"the header's write fails",
     "run.csv",
     true,
     sweep("16KB", "csv"),
     1,
     "cannot write {}/run.csv: No space left on device; nothing kept, "
     "{}/run.csv left as it was",
     {{"FILE", Holds::kEarlierRun}},
     1},
    {"the pages of the second block's team are refused",
     "run.csv",
     true,
     sweep("128KB,16KB", "csv"),
     1,
     "no memory for a thread's block; 3 cells kept in {}/run.csv.partial, "
     "{}/run.csv left as it was",
     {{"FILE", Holds::kEarlierRun}, {"FILE.partial", Holds::kCsvRows, 3}},
     0,
     4},  // two first-pass teams, then one team per block
    {"Ctrl-C in the third cell",
     "run.csv",
     true,
     sweep("16KB", "csv"),
     130,
     "interrupted; 2 cells kept in {}/run.csv.partial, {}/run.csv left as "
     "it was",
     {{"FILE", Holds::kEarlierRun}, {"FILE.partial", Holds::kCsvRows, 2}},
     0,
     0,
     2},
    {"the stop flag set in the third cell",
     "run.csv",
     false,
     sweep("16KB", "csv"),
     130,
     "interrupted; 2 cells kept in {}/run.csv.partial, {}/run.csv left as "
     "it was",
     {{"FILE.partial", Holds::kCsvRows, 2}},
     0,
     0,
     2,
     set_stop_flag},
    {"Ctrl-C in the second block of a table",
     "run.txt",
     true,
     sweep("128KB,16KB", "table"),
     130,
     "interrupted; 3 cells kept in {}/run.txt.partial, {}/run.txt left as "
     "it was",
     {{"FILE", Holds::kEarlierRun}, {"FILE.partial", Holds::kTableOfBlocks, 1}},
     0,
     0,
     4},
    {"the target held open",
     "run.csv",
     true,
     sweep("16KB", "csv"),
     1,
     "cannot put {}/run.csv in place: the file is held open by another "
     "program; {}/run.csv left as it was",
     {{"FILE", Holds::kEarlierRun}},
     0,
     0,
     0,
     deliver_interrupt,
     true},
    {"more than the address-space limit leaves",
     "run.csv",
     true,
     sweep("64MB,16KB", "csv"),
     1,
     "1 core with a 64MB block needs 72 MB of address space with the "
     "threads' stacks and heaps, but the process's limits leave 50 MB: not "
     "even 1 core would fit",
     {{"FILE", Holds::kEarlierRun}},
     0,
     0,
     0,
     deliver_interrupt,
     false,
     true},
    {"an existing file that may not be written",
     "run.csv",
     true,
     sweep("16KB", "csv"),
     2,
     "-o: cannot write {}/run.csv: it may not be written",
     {{"FILE", Holds::kEarlierRun}},
     0,
     0,
     0,
     deliver_interrupt,
     false,
     false,
     true},
    {"a folder where no file may be made",
     "run.csv",
     true,
     sweep("16KB", "csv"),
     2,
     "-o: cannot write {}/run.csv: no file can be made in its folder {} "
     "(Permission denied)",
     {{"FILE", Holds::kEarlierRun}},
     0,
     0,
     0,
     deliver_interrupt,
     false,
     false,
     false,
     true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

std::string with_folder(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
    text.replace(at, 2, folder);
  return text;
}

void expect_holds(const Expected& expected, const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  switch (expected.holds) {
    case Holds::kEarlierRun:
      EXPECT_EQ(text, kPrevious);
      break;
    case Holds::kCsvRows:
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(expected.rows + 1))
          << text;
      EXPECT_TRUE(lines[0].starts_with("kernel,block,") ||
                  lines[0].starts_with("{\"kernel\":"))
          << lines[0];
      for (const std::string& line : lines) EXPECT_NE(line, "");
      EXPECT_EQ(text.back(), '\n');  // nothing appended to the content
      break;
    case Holds::kTableOfBlocks: {
      EXPECT_TRUE(text.starts_with("hashbench_cores: 3 kernels x blocks"));
      EXPECT_NE(text.find("\n128KB block, each thread its own"),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find("\n16KB block"), std::string::npos) << text;
      break;
    }
  }
}

class DashO : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    write_bytes = saved_write_;
    take_pages = saved_take_;
    put_in_place = saved_replace_;
    room_figure = saved_room_;
    writable = saved_writable_;
    make_temporary = saved_temporary_;
    before_next_call(nullptr);
  }

 private:
  decltype(write_bytes) saved_write_ = write_bytes;
  decltype(take_pages) saved_take_ = take_pages;
  decltype(put_in_place) saved_replace_ = put_in_place;
  decltype(room_figure) saved_room_ = room_figure;
  decltype(writable) saved_writable_ = writable;
  decltype(make_temporary) saved_temporary_ = make_temporary;
};

TEST_P(DashO, LosesNothingAndLeavesNothingBehind) {
  const Case& c = GetParam();
  const fs::path folder =
      fs::path(testing::TempDir()) /
      ("cores_dash_o_" + std::to_string(std::hash<std::string>{}(c.what)));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string dir = folder.string();
  // FILE: the -o file's name, or an earlier run's beside a folder given.
  const std::string file =
      c.output[0] != 0 ? fs::path(c.output).filename().string() : "run.csv";
  if (c.previous) std::ofstream(folder / file, std::ios::binary) << kPrevious;

  writes_until_failure = c.fail_write;
  if (c.fail_write != 0) write_bytes = fail_nth_write;
  takes_until_failure = c.fail_take;
  if (c.fail_take != 0) take_pages = fail_nth_take;
  if (c.refuse_replace) put_in_place = held_open;
  if (c.small_limit) room_figure = small_room;
  if (c.not_writable) writable = never_writable;
  if (c.no_temporary) make_temporary = no_temporary;
  ProgressWatch watch(c.interrupt_after,
                      c.interrupt_after != 0 ? c.interrupt : nullptr);
  std::ostream err(&watch);
  std::ostringstream out;
  std::vector<std::string> args = c.args;
  // As a user writes it, with '/', which Windows takes too.
  args.insert(args.end(), {"-o", dir + "/" + c.output});
  if (c.output[0] == 0) args.back() = dir;
  forget_thread_calls();
  const int status = run_cores(args, out, err);
  err.flush();

  EXPECT_EQ(status, c.status);
  EXPECT_EQ(out.str(), "");
  const std::vector<std::string> said = lines_of(watch.str());
  if (c.line == nullptr) {
    for (const std::string& line : said)
      EXPECT_FALSE(line.starts_with("hashbench_cores: ") &&
                   line.find(" kernels x ") == std::string::npos)
          << line;
  } else {
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "hashbench_cores: " + with_folder(c.line, dir));
  }
  if (c.fail_write != 0) {
    // The sweep stops at the failed write: the header is the first write,
    // each row one more, and a cell's progress line follows its row.
    const auto progress = std::count_if(
        said.begin(), said.end(),
        [](const std::string& line) { return line.starts_with("cell "); });
    EXPECT_EQ(progress, std::max(0, c.fail_write - 2)) << watch.str();
  }
  if (c.status == 2 || c.small_limit) {
    // Refused before any cell: one line, no kernel called.
    EXPECT_EQ(said.size(), c.status == 2 ? 1u : said.size());
    EXPECT_TRUE(thread_calls().empty());
  }
  // Every file in the folder, and nothing else.
  std::map<std::string, std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    found[entry.path().filename().string()] = contents(entry.path());
  std::map<std::string, const Expected*> wanted;
  for (const Expected& expected : c.files) {
    std::string name = expected.name;
    name.replace(0, 4, file);
    wanted[name] = &expected;
  }
  for (const auto& [name, text] : found) {
    const auto expected = wanted.find(name);
    if (expected == wanted.end()) {
      ADD_FAILURE() << "left in the folder: " << name;
      continue;
    }
    SCOPED_TRACE(name);
    expect_holds(*expected->second, text);
  }
  for (const auto& [name, expected] : wanted)
    EXPECT_TRUE(found.count(name)) << "missing: " << name;
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, DashO, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& param) {
                           std::string name;
                           for (const char ch : std::string(param.param.what))
                             if (std::isalnum(static_cast<unsigned char>(ch)))
                               name += ch;
                           return name;
                         });

// An output that is not a regular file is written directly, and its failed
// write stops the sweep before the first cell.
TEST(DashOAFullDevice, StopsAtTheFirstWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  std::vector<std::string> args = sweep("16KB", "csv");
  args.insert(args.end(), {"-o", "/dev/full"});
  forget_thread_calls();
  std::ostringstream out, err;
  EXPECT_EQ(run_cores(args, out, err), 1);
  const std::vector<std::string> said = lines_of(err.str());
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(),
            "hashbench_cores: cannot write /dev/full: No space left on device");
  EXPECT_EQ(err.str().find("cell 1 of"), std::string::npos) << err.str();
}

// -o through a symbolic link: the file the link names is replaced, the link
// stays a link, to the new content, and nothing is left beside either.
struct LinkCase {
  const char* what;
  // The links, each "NAME>TO" with TO relative to the link's folder; the
  // first is the -o path. "{}" in TO stands for the folder.
  std::vector<std::string> links;
  const char* file;  // the file at the end of the links, from the folder
  bool exists;       // it holds kPrevious before the run
};

const LinkCase LINK_CASES[] = {
    {"beside its file", {"run.csv>data.csv"}, "data.csv", true},
    {"to a file in another folder",
     {"run.csv>{}/elsewhere/data.csv"},
     "elsewhere/data.csv",
     true},
    {"through a second link",
     {"run.csv>mid.csv", "mid.csv>elsewhere/data.csv"},
     "elsewhere/data.csv",
     true},
    {"to a file not made yet", {"run.csv>data.csv"}, "data.csv", false},
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.what; }

// Whether this user may make symbolic links here (Windows asks a privilege of
// its own for them).
bool links_can_be_made() {
  const fs::path folder = fs::path(testing::TempDir()) / "cores_dash_o_probe";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  fs::create_symlink("target", folder / "link", error);
  const bool made = !error;
  fs::remove_all(folder, error);
  return made;
}

class DashOLink : public testing::TestWithParam<LinkCase> {};

TEST_P(DashOLink, ReplacesTheFileItNamesAndStaysALink) {
  if (!links_can_be_made())
    GTEST_SKIP() << "this system makes no symbolic links for this user";
  const LinkCase& c = GetParam();
  const fs::path folder =
      fs::path(testing::TempDir()) /
      ("cores_dash_o_link_" + std::to_string(std::hash<std::string>{}(c.what)));
  fs::remove_all(folder);
  fs::create_directories(folder / "elsewhere");
  if (c.exists) std::ofstream(folder / c.file, std::ios::binary) << kPrevious;
  std::map<fs::path, fs::path> links;
  for (const std::string& link : c.links) {
    const std::size_t arrow = link.find('>');
    const fs::path name = folder / link.substr(0, arrow);
    const fs::path to = with_folder(link.substr(arrow + 1), folder.string());
    std::error_code error;
    fs::create_symlink(to, name, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    links[name] = to;
  }
  std::vector<std::string> args = sweep("16KB", "csv");
  const fs::path output = folder / "run.csv";
  args.insert(args.end(), {"-o", output.string()});
  forget_thread_calls();
  std::ostringstream out, err;
  EXPECT_EQ(run_cores(args, out, err), 0) << err.str();

  for (const auto& [name, to] : links) {
    SCOPED_TRACE(name.string());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(name, error), to);
  }
  expect_holds({"FILE", Holds::kCsvRows, 3}, contents(folder / c.file));
  EXPECT_EQ(contents(output), contents(folder / c.file));
  // The links, the file and the folder, and nothing else.
  std::vector<std::string> found;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(folder))
    found.push_back(fs::relative(entry.path(), folder).generic_string());
  std::vector<std::string> wanted = {"elsewhere", c.file};
  for (const auto& [name, to] : links)
    wanted.push_back(fs::relative(name, folder).generic_string());
  std::sort(found.begin(), found.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(found, wanted);
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, DashOLink, testing::ValuesIn(LINK_CASES),
                         [](const testing::TestParamInfo<LinkCase>& param) {
                           std::string name;
                           for (const char ch : std::string(param.param.what))
                             if (std::isalnum(static_cast<unsigned char>(ch)))
                               name += ch;
                           return name;
                         });

// Links that go round in a circle name no file: refused before any cell, one
// line, and both links stay as they were.
TEST(DashOLinkCircle, IsRefusedAndTheLinksStay) {
  if (!links_can_be_made())
    GTEST_SKIP() << "this system makes no symbolic links for this user";
  const fs::path folder = fs::path(testing::TempDir()) / "cores_dash_o_circle";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::error_code error;
  fs::create_symlink("b.csv", folder / "a.csv", error);
  if (!error) fs::create_symlink("a.csv", folder / "b.csv", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  std::vector<std::string> args = sweep("16KB", "csv");
  const std::string output = (folder / "a.csv").string();
  args.insert(args.end(), {"-o", output});
  forget_thread_calls();
  std::ostringstream out, err;
  EXPECT_EQ(run_cores(args, out, err), 2);
  EXPECT_EQ(err.str(), "hashbench_cores: -o: " + output +
                           " is not a regular file we may replace: its links "
                           "go round in a circle\n");
  EXPECT_TRUE(thread_calls().empty());
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (fs::is_symlink(entry.symlink_status()))
      found.push_back(entry.path().filename().string() + ">" +
                      fs::read_symlink(entry.path()).string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a.csv>b.csv", "b.csv>a.csv"}));
  fs::remove_all(folder);
}

}  // namespace
