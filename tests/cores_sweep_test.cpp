// hashbench_cores's whole run against stand-in kernels: the memory check
// through its seam, and the table, CSV and JSON Lines it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cores_standins.h"
#include "memory.h"
#include "placement.h"
#include "run_cores.h"
#include "topology.h"

namespace {

// A binary megabyte, 2^20 bytes, so a figure of 96 * kMB is what the refusal prints as "96 MB".
constexpr std::uint64_t kMB = std::uint64_t{1} << 20;

// The newline is dropped and a final one adds no empty line, so the size of the result is the
// number of rows or objects written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at every separator and knows nothing of CSV quoting. An empty last field is lost: "a,b,"
// gives two fields, not three.
std::vector<std::string> fields_of(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);)
    fields.push_back(field);
  return fields;
}

// The size of the thread order for this machine's topology. Expected texts and row counts are
// derived from it, so the tests adapt to the machine they run on.
int usable_cores() {
  const Topology topology;
  return static_cast<int>(thread_order(topology.pus(), false).size());
}

// The memory figure the check is handed, in place of the system's.
std::uint64_t handed_figure;
// memory_figure holds a plain function, which can't capture a value, so each test passes its
// figure through the global above.
std::uint64_t handed() { return handed_figure; }

// memory_figure is global state. TearDown puts the real reading back even after a skip or a failed
// assertion; without it, later tests in this process would be checked against a stale figure.
class MemoryCheck : public testing::Test {
 protected:
  void SetUp() override { memory_figure = handed; }
  void TearDown() override { memory_figure = available_memory; }
};

struct MemoryCase {
  std::uint64_t figure;  // bytes, or 0: 64 MB for each usable core but one
  std::vector<std::string> args;
  const char* says;  // the whole line; {n}: the usable cores, {m}: n - 1
};

// The need is the largest block, wherever it stands in the list, times the cores. 2 x 64 MB is 128
// MB against 96, and 96 / 64 leaves room for 1 core; 10 / 64 leaves room for none. With --shared
// the core count drops out: one 64 MB block is needed for both cores, and the line gives no number
// of cores that would fit.
const MemoryCase MEMORY_CASES[] = {
    {96 * kMB,
     {"--cores", "2", "--blocks", "64MB"},
     "hashbench_cores: 2 cores with a 64MB block each need 128 MB, but 96 MB "
     "of memory is available: 1 core would fit"},
    {0,
     {"--cores", "all", "--blocks", "16KB,64MB"},
     "hashbench_cores: {n} cores with a 64MB block each need {n*64} MB, but "
     "{m*64} MB of memory is available: {m} cores would fit"},
    {10 * kMB,
     {"--cores", "1", "--blocks", "64MB,2MB"},
     "hashbench_cores: 1 core with a 64MB block needs 64 MB, but 10 MB of "
     "memory is available: not even 1 core would fit"},
    {10 * kMB,
     {"--cores", "2", "--shared", "--blocks", "64MB"},
     "hashbench_cores: one shared 64MB block needs 64 MB, but 10 MB of memory "
     "is available"},
};

// Each key includes its closing brace, so "{n}" can't match inside "{n*64}". The loop ends because
// the digits put in never form a key again. With n = 8, the second case reads 512 MB needed, 448
// MB available, 7 cores would fit.
std::string filled(std::string text, int n) {
  const auto put = [&](const std::string& key, int value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), std::to_string(value));
  };
  put("{n*64}", n * 64);
  put("{m*64}", (n - 1) * 64);
  put("{n}", n);
  put("{m}", n - 1);
  return text;
}

TEST_F(MemoryCheck, RefusesWithOneLineSayingHowManyCoresWouldFit) {
  const int n = usable_cores();
  // With 2 usable cores the second case would leave room for n - 1 = 1, and the expected text "1
  // cores" would not match the singular that the first case shows.
  if (n < 3) GTEST_SKIP() << "needs 3 usable cores, has " << n;
  for (const MemoryCase& c : MEMORY_CASES) {
    handed_figure = c.figure != 0 ? c.figure : (n - 1) * 64 * kMB;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--kernels", "FNV1A_Talvane", "--bytes", "64K"});
    // Empties the record of earlier runs, so that a call found below can only come from this one.
    forget_thread_calls();
    std::ostringstream out, err;
    EXPECT_EQ(run_cores(args, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), filled(c.says, n) + "\n");
    EXPECT_TRUE(thread_calls().empty()) << "a kernel ran before the check";
  }
}

TEST_F(MemoryCheck, AcceptsWhatFits) {
  // Two cores' 2 MB blocks in 5 MB; one shared 64 MB block in 65 MB.
  const std::vector<std::string> cases[] = {
      {"--cores", "2", "--blocks", "2MB,16KB"},
      {"--cores", "2", "--blocks", "64MB", "--shared"}};
  handed_figure = 5 * kMB;
  if (usable_cores() < 2) GTEST_SKIP() << "needs 2 usable cores";
  // The first case needs 2 x 2 MB = 4 MB of its 5. The second fits in 65 MB only if the block is
  // counted once, since two would need 128 MB.
  for (const auto& given : cases) {
    std::vector<std::string> args = given;
    args.insert(args.end(), {"--kernels", "FNV1A_Talvane", "--bytes", "1",
                             "--format", "csv"});
    // Looks at the case's own list, not at args, which by now ends in "csv".
    handed_figure = given.back() == "--shared" ? 65 * kMB : 5 * kMB;
    std::ostringstream out, err;
    EXPECT_EQ(run_cores(args, out, err), 0) << err.str();
  }
}

// A sweep of two kernels at two block sizes on 1 and 2 threads.
std::vector<std::string> small_sweep(const char* format) {
  // Falls back to one core so that the output tests still run on a single-core machine. They
  // repeat this condition to know how many cells to expect.
  return {"--cores",   usable_cores() >= 2 ? "2" : "1",
          "--blocks",  "16KB,128KB",
          "--kernels", "XXH_256,FNV1A_Talvane",
          "--bytes",   "256K",
          "--format",  format};
}

TEST(Output, CsvHasOneRowPerCellAsItCompletes) {
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(small_sweep("csv"), out, err), 0) << err.str();
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_FALSE(lines.empty());
  const std::string needed =
      "kernel,block,cores,threads,bytes_per_thread,seconds,gb_per_s,"
      "thread_gb_per_s_min,thread_gb_per_s_max,clock_ghz_one_core,clock_ghz,"
      "ceiling_gb_per_s,cpus";
  // Only the start of the header is fixed, so columns may be added after cpus. The field indexes
  // below rely on this order: 6 is gb_per_s, 11 ceiling_gb_per_s and 12 cpus.
  EXPECT_EQ(lines[0].rfind(needed, 0), 0u) << lines[0];
  const std::vector<std::string> columns = fields_of(lines[0], ',');
  const int two = usable_cores() >= 2 ? 2 : 1;
  // The plan's order: 128 KB before 16 KB, the kernels as in the table.
  struct Expected {
    const char* kernel;
    const char* block;
    int threads;
    const char* bytes;
  };
  // Blocks vary slowest and kernels fastest, which gives 2 x 2 x 2 = 8 rows, or 4 with one usable
  // core.
  std::vector<Expected> expected;
  for (const char* block : {"128KB", "16KB"})
    for (const int threads :
         two == 2 ? std::vector<int>{1, 2} : std::vector<int>{1})
      for (const char* kernel : {"XXH_256", "FNV1A_Talvane"})
        expected.push_back({kernel, block, threads, "262144"});
  // Has to stop the test on a mismatch, because the loop indexes lines[i + 1] without a check of
  // its own.
  ASSERT_EQ(lines.size(), expected.size() + 1) << out.str();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::vector<std::string> f = fields_of(lines[i + 1], ',');
    ASSERT_EQ(f.size(), columns.size()) << lines[i + 1];
    EXPECT_EQ(f[0], expected[i].kernel);
    EXPECT_EQ(f[1], expected[i].block);
    EXPECT_EQ(f[2], std::to_string(expected[i].threads));  // cores
    EXPECT_EQ(f[3], std::to_string(expected[i].threads));  // threads
    EXPECT_EQ(f[4], expected[i].bytes);
    EXPECT_GT(std::stod(f[6]), 0) << "gb_per_s";
    EXPECT_GT(std::stod(f[11]), 0) << "ceiling_gb_per_s";
    // The CPUs are joined by semicolons, which keeps them in one comma-separated field, with one
    // entry per thread.
    EXPECT_EQ(fields_of(f[12], ';').size(),
              static_cast<std::size_t>(expected[i].threads))
        << "cpus " << f[12];
  }
  // The estimate first, then a progress line per cell.
  const std::vector<std::string> progress = lines_of(err.str());
  ASSERT_FALSE(progress.empty());
  EXPECT_NE(err.str().find("Estimated time: about "), std::string::npos);
  // The trailing space ends the number, so "cell 8 of 8 " can't match a line for 80 cells.
  const std::string last = "cell " + std::to_string(expected.size()) + " of " +
                           std::to_string(expected.size()) + " ";
  EXPECT_EQ(progress.back().rfind(last, 0), 0u) << progress.back();
}

TEST(Output, JsonLinesHaveOneObjectPerCell) {
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(small_sweep("json"), out, err), 0) << err.str();
  const std::vector<std::string> lines = lines_of(out.str());
  // Two kernels, two blocks and one or two thread counts; JSON Lines has no header to add to the
  // count.
  const std::size_t cells = usable_cores() >= 2 ? 8 : 4;
  ASSERT_EQ(lines.size(), cells) << out.str();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("{\"kernel\":\"", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}') << line;
    // The quotes and colon make each key match whole: "clock_ghz": isn't found inside
    // "clock_ghz_one_core":, nor "gb_per_s": inside "ceiling_gb_per_s":.
    for (const char* key :
         {"\"block\":", "\"cores\":", "\"threads\":", "\"bytes_per_thread\":",
          "\"seconds\":", "\"gb_per_s\":", "\"thread_gb_per_s_min\":",
          "\"thread_gb_per_s_max\":", "\"clock_ghz_one_core\":",
          "\"clock_ghz\":", "\"ceiling_gb_per_s\":", "\"cpus\":["})
      EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
  }
}

TEST(Output, TheTableHasABlockAfterEachBlocksSweep) {
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(small_sweep("table"), out, err), 0) << err.str();
  const std::string table = out.str();
  // The leading newline ties the match to the start of a line, so the block list in the first line
  // can't satisfy it.
  const std::size_t first = table.find("\n128KB block, each thread its own");
  const std::size_t second = table.find("\n16KB block, each thread its own");
  ASSERT_NE(first, std::string::npos) << table;
  ASSERT_NE(second, std::string::npos) << table;
  EXPECT_LT(first, second);
  // The blocks were given as 16KB,128KB; the heading names them in the order they are run, largest
  // first.
  EXPECT_EQ(table.rfind("hashbench_cores: 2 kernels x blocks 128KB,16KB", 0),
            0u)
      << table;
  // The search starts at the second block's heading, so rows printed for the first block alone
  // would not pass.
  for (const char* row :
       {"\nXXH_256 ", "\nFNV1A_Talvane ", "\nread ceiling (",
        "\ncore clock GHz, 1 / all", "\nslowest/fastest thread",
        "\nCPUs, as each thread saw itself:\n  1 thread: "})
    EXPECT_NE(table.find(row, second), std::string::npos) << row;
  // The table on standard output has the preamble; standard error has only
  // the progress.
  EXPECT_EQ(err.str().find("Estimated time"), std::string::npos);
}

TEST(Output, DashOWritesTheFileAndNothingToStandardOutput) {
  const std::string path = "cores_sweep_test_output.csv";
  std::vector<std::string> args = small_sweep("csv");
  args.insert(args.end(), {"-o", path});
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(args, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "");
  std::ifstream file(path);
  std::string header;
  ASSERT_TRUE(std::getline(file, header));
  EXPECT_EQ(header.rfind("kernel,block,cores,threads,", 0), 0u);
  // Closed before it is removed, since Windows refuses to delete a file that is still open this
  // way.
  file.close();
  std::remove(path.c_str());
}

}  // namespace
