// The platform library on the system that runs the tests: pages, files, the
// thread's CPU and a library that cannot be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cpu.h"
#include "files.h"
#include "library.h"
#include "pages.h"

namespace {

namespace fs = std::filesystem;

TEST(Pages, PageSizeIsAPowerOfTwo) {
  const std::size_t page = page_size();
  EXPECT_GE(page, 4096u);
  // Subtracting 1 flips the lowest set bit and the zeros below it, so only a single-bit number
  // gives 0: 4096 & 4095 is 0, while 6144 & 6143 leaves 4096.
  EXPECT_EQ(page & (page - 1), 0u);
}

TEST(Pages, FreshPagesAreZeroAndWritable) {
  const std::size_t bytes = 4 * page_size();
  auto* const pages = static_cast<unsigned char*>(allocate_pages(bytes));
  ASSERT_NE(pages, nullptr);
  std::size_t nonzero = 0;
  // Counting the nonzero bytes gives one failure with their number instead of one failure a byte.
  for (std::size_t i = 0; i < bytes; ++i) nonzero += pages[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  pages[0] = 1;
  pages[bytes - 1] = 2;
  EXPECT_EQ(pages[0] + pages[bytes - 1], 3);
  free_pages(pages, bytes);
}

TEST(Pages, GuardedRegionIsWritableAndItsAccessChanges) {
  const std::size_t page = page_size();
  unsigned char* const region = guarded_region(2 * page);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region) % page, 0u);
  region[0] = 7;
  region[2 * page - 1] = 9;
  set_access(region, 2 * page, Access::kRead);
  // 7 + 9: both ends keep their contents when the access changes. A write at this point would
  // fault.
  EXPECT_EQ(region[0] + region[2 * page - 1], 16);
  set_access(region, 2 * page, Access::kReadWrite);
  // The first byte of the second page, so write access must have come back beyond the first page.
  region[page] = 1;
  EXPECT_EQ(region[page], 1);
}

// A file of the test's own in the system's temporary folder, gone afterwards.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("hashbench_platform_" + std::to_string(process_id()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all reports a failure there instead of throwing, so a failed
    // clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static void write(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller reads it. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened reads as an
    // empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  fs::path dir_;
};

TEST_F(Files, ANewFileIsCreatedOnlyOnce) {
  const std::string file = path("new");
  std::FILE* const first = create_new_file(file);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(std::fputs("first", first), 0);
  std::fclose(first);
  // Cleared so that EEXIST below can only come from the second call.
  errno = 0;
  EXPECT_EQ(create_new_file(file), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read(file), "first");
}

TEST_F(Files, ReplacingPutsOneFileInPlaceOfTheOther) {
  write(path("from"), "new rows");
  write(path("to"), "old rows");
  std::string why;
  EXPECT_TRUE(replace_file(path("from"), path("to"), why)) << why;
  EXPECT_EQ(read(path("to")), "new rows");
  EXPECT_FALSE(fs::exists(path("from")));
}

TEST_F(Files, ReplacingAMissingFileSaysWhy) {
  write(path("to"), "old rows");
  std::string why;
  EXPECT_FALSE(replace_file(path("missing"), path("to"), why));
  EXPECT_FALSE(why.empty());
  // A failed replacement must leave the target as it was.
  EXPECT_EQ(read(path("to")), "old rows");
}

TEST_F(Files, AnExistingFileMayBeWrittenAMissingOneNot) {
  write(path("there"), "");
  EXPECT_TRUE(may_write(path("there")));
  EXPECT_FALSE(may_write(path("missing")));
}

TEST(Cpu, TheThreadKnowsItsCpu) { EXPECT_GE(current_cpu(), 0); }

TEST(Library, AMissingLibraryIsRefusedWithAReason) {
  std::string error;
  // An absolute path names one place, so the loader does not search its own folders for the name.
  const fs::path missing =
      fs::absolute(fs::temp_directory_path() / "hashbench_no_such_library");
  EXPECT_EQ(plugin_os::open_library(missing, error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
