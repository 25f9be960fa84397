// hashbench_check's pieces in-process: the reader that judges a check's child
// from its output and the way it ended, against fake children; and the runner
// on a table of the program's checks and two of this test's own, run in child
// processes on this test's kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checks.h"
#include "child.h"
#include "kernel_list.h"
#include "options.h"
#include "pages.h"
#include "protocol.h"
#include "run.h"

namespace {

const CheckRow& row_named(const std::string& name) {
  for (const CheckRow& row : check_table())
    if (name == row.name) return row;
  ADD_FAILURE() << "no check is named " << name;
  return check_table()[0];
}

ChildRun exited(const std::string& output, int status = 0) {
  ChildRun run;
  run.exited = true;
  run.status = status;
  run.output = output;
  return run;
}

// The crash handler's line for a fault at `address`, hexadecimal as it writes.
std::string crash_line(std::uint64_t code, std::uint64_t address,
                       std::uint64_t length, std::uint64_t offset,
                       std::uint64_t extra, std::uint64_t start,
                       std::uint64_t lo, std::uint64_t hi) {
  std::string line = "crash";
  for (const std::uint64_t f :
       {code, address, length, offset, extra, start, lo, hi}) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " %llx", static_cast<unsigned long long>(f));
    line += hex;
  }
  return line + "\n";
}

// A watched region of four pages, and a code that every platform names.
const std::uint64_t kPage = page_size();
const std::uint64_t kLo = std::uint64_t{1} << 30;
const std::uint64_t kHi = kLo + 4 * kPage;
constexpr std::uint64_t kCode = 11;

struct CrashCase {
  const char* check;
  std::uint64_t address, length, offset, extra, start;
  std::string expected;  // after "at length N[, offset M]: "
  bool stops;
};

// A fault where the check watches is its finding, and its other checks go on;
// anywhere else it is a crash, which leaves them not judged.
TEST(Reader, AFaultIsTheFindingOnlyWhereTheCheckWatches) {
  const std::string code = crash_name(kCode);
  const CrashCase cases[] = {
      // read-bounds watches the page before the region and the page after it.
      {"read-bounds", kHi, 13, 0, 0, kHi - 13,
       "at length 13, input ending at a no-access page: " + code +
           " reading start+13 (end+0)",
       false},
      {"read-bounds", kHi + kPage - 1, 13, 0, 0, kHi - 13,
       "at length 13, input ending at a no-access page: " + code +
           " reading start+" + std::to_string(kPage + 12) + " (end+" +
           std::to_string(kPage - 1) + ")",
       false},
      {"read-bounds", kLo - 1, 9, 0, 1, kLo,
       "at length 9, input starting after a no-access page: " + code +
           " reading start-1 (end-10)",
       false},
      {"read-bounds", kLo - kPage, 9, 0, 1, kLo,
       "at length 9, input starting after a no-access page: " + code +
           " reading start-" + std::to_string(kPage) + " (end-" +
           std::to_string(kPage + 9) + ")",
       false},
      {"read-bounds", kHi + kPage, 13, 0, 0, kHi - 13,
       "at length 13: crashed (" + code + "), address start+" +
           std::to_string(kPage + 13) + " (end+" + std::to_string(kPage) + ")",
       true},
      {"read-bounds", kLo - kPage - 1, 9, 0, 1, kLo,
       "at length 9: crashed (" + code + "), address start-" +
           std::to_string(kPage + 1) + " (end-" + std::to_string(kPage + 10) +
           ")",
       true},
      {"read-bounds", 0, 13, 0, 0, kHi - 13,
       "at length 13: crashed (" + code + ")", true},
      // write-bounds watches the page after the output.
      {"write-bounds", kHi + 2, 0, 0, 0, kLo,
       "at length 0: " + code + " writing out+" + std::to_string(4 * kPage + 2),
       false},
      {"write-bounds", kLo - 1, 0, 0, 0, kLo,
       "at length 0: crashed (" + code + "), address start-1 (end-1)", true},
      // input-untouched watches the input's pages themselves.
      {"input-untouched", kLo, 1, 0, 0, kLo,
       "at length 1: " + code + " writing its input at start+0 (end-1)", false},
      {"input-untouched", kHi, 1, 0, 0, kLo,
       "at length 1: crashed (" + code + "), address start+" +
           std::to_string(4 * kPage) + " (end+" +
           std::to_string(4 * kPage - 1) + ")",
       true},
      // The other checks watch nothing.
      {"alignment", kLo + 3, 5, 3, 0, kLo + 3,
       "at length 5, offset 3: crashed (" + code + "), address start+0 (end-5)",
       true},
      {"determinism", kHi, 0, 0, 0, kHi,
       "at length 0: crashed (" + code + "), address start+0 (end+0)", true},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(std::string(c.check) + " at " + std::to_string(c.address));
    const Cell cell =
        judge(row_named(c.check),
              exited("at " + std::to_string(c.length) + "\n" +
                         crash_line(kCode, c.address, c.length, c.offset,
                                    c.extra, c.start, kLo, kHi),
                     3),
              60, nullptr);
    EXPECT_EQ(cell.verdict, Verdict::kFail);
    EXPECT_EQ(cell.text, c.expected);
    EXPECT_EQ(cell.stops, c.stops);
  }
}

// Whatever a child prints, without a pass line it has not passed: it failed,
// saying how its process ended, at the last length it announced.
TEST(Reader, AChildThatEndsWithoutAVerdictFails) {
  struct Case {
    ChildRun run;
    std::string expected;
  };
  ChildRun killed = exited("at 0\nat 1\nat 2\n");
  killed.exited = false;
  killed.status = 9;
  const Case cases[] = {
      {exited(""), "at length ?: the check's process ended (exit status 0)"},
      {exited("garbage\n\x01\x02 pass\n"),
       "at length ?: the check's process ended (exit status 0)"},
      {exited("at 7\npass\npassed 0\nPASS 0\npass x\npass 3 4\n"),
       "at length 7: the check's process ended (exit status 0)"},
      {exited("at 4\ncrash 1 2 3\n"),
       "at length 4: the check's process ended (exit status 0)"},
      {exited("at 3\n", 4),
       "at length 3: the check's process ended (exit status 4)"},
      {killed, "at length 2: crashed (" + crash_name(9) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run.output);
    const Cell cell = judge(row_named("after-end"), c.run, 60, nullptr);
    EXPECT_EQ(cell.verdict, Verdict::kFail);
    EXPECT_EQ(cell.text, c.expected);
    EXPECT_TRUE(cell.stops);
  }
}

// A child stopped at the time limit failed at the length it was on, even if it
// had printed a pass before it hung.
TEST(Reader, AChildStoppedAtTheLimitDidNotFinish) {
  struct Case {
    std::string output;
    double limit;
    std::string expected;
  };
  const Case cases[] = {
      {"at 0\nat 1\nat 5\n", 1, "at length 5: did not finish within 1 s"},
      {"at 1100\n", 0.5, "at length 1100: did not finish within 0.5 s"},
      {"", 60, "at length ?: did not finish within 60 s"},
      {"at 9\npass 0\n", 2, "at length 9: did not finish within 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    ChildRun run;
    run.timed_out = true;
    run.output = c.output;
    const Cell cell = judge(row_named("every-bit"), run, c.limit, nullptr);
    EXPECT_EQ(cell.verdict, Verdict::kFail);
    EXPECT_EQ(cell.text, c.expected);
    EXPECT_TRUE(cell.stops);
  }
}

// A pass line with its count passes, and the fingerprints go to the caller; a
// fail line stops the rest only for a check whose row says so.
TEST(Reader, PassAndFailLines) {
  std::vector<std::string> fingerprints;
  const Cell passed = judge(row_named("determinism"),
                            exited("at 0\nfp 0 00000000000000aa\nat 1\nfp 1 "
                                   "00000000000000bb\npass 3\n"),
                            60, &fingerprints);
  EXPECT_EQ(passed.verdict, Verdict::kPass);
  EXPECT_EQ(passed.chance, 3u);
  EXPECT_FALSE(passed.stops);
  EXPECT_EQ(fingerprints, (std::vector<std::string>{"fp 0 00000000000000aa",
                                                    "fp 1 00000000000000bb"}));

  // A nondeterministic result stops the rest; another check's failure not.
  const std::string text = "at length 2, a second call gave another result";
  for (const auto& [check, stops] :
       {std::pair{"determinism", true}, std::pair{"alignment", false}}) {
    SCOPED_TRACE(check);
    const Cell failed = judge(row_named(check),
                              exited("at 2\nfail " + text + "\n"), 60, nullptr);
    EXPECT_EQ(failed.verdict, Verdict::kFail);
    EXPECT_EQ(failed.text, text);
    EXPECT_EQ(failed.stops, stops);
  }
}

// --- The runner on a table of its own -------------------------------------

void store(void* out, std::uint64_t v, std::uint32_t bytes) {
  std::memcpy(out, &v, bytes);
}

// FNV-1a over the bytes, the length and the seed, mixed at the end.
std::uint64_t mixed(const void* data, std::size_t n, std::uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t h = 0xCBF29CE484222325u ^ seed;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3u;
  h ^= n * 0x9E3779B97F4A7C15u;
  h = (h ^ (h >> 31)) * 0xD6E8FEB86659FD93u;
  h = (h ^ (h >> 29)) * 0xA5CB9243A1E7B36Fu;
  return h ^ (h >> 32);
}
void wide(const void* d, std::size_t n, std::uint64_t seed, void* out) {
  store(out, mixed(d, n, seed), 8);
}
void narrow(const void* d, std::size_t n, std::uint64_t seed, void* out) {
  store(out, mixed(d, n, seed), 4);
}

std::vector<ListedKernel> own_kernels() {
  const hashbench_kernel kernels[] = {
      {"wide", wide, 8, HASHBENCH_SEEDED, 1, 0},
      {"narrow", narrow, 4, HASHBENCH_SEEDED, 1, 0},
      {"loop", wide, 8, HASHBENCH_READ_LOOP, 1, 0},
  };
  std::vector<ListedKernel> loaded;
  for (const hashbench_kernel& k : kernels) {
    ListedKernel l{};
    l.label = "mine";
    l.name = k.name;
    l.full_name = "mine:" + l.name;
    l.descriptor = k;
    loaded.push_back(l);
  }
  return loaded;
}

// Calls of the checks below in this process; they run in children only.
int g_calls = 0;

// Passes when the kernel's result is 8 bytes or more.
int result_bytes(const CheckCall& call) {
  ++g_calls;
  say_at(0);
  if (call.kernel->out_bytes < 8)
    return say_fail("at length 0, a result of " +
                    std::to_string(call.kernel->out_bytes) + " bytes");
  return say_pass(0);
}

// The fingerprint at length 3 is the process's number for a narrow kernel.
int process_number(const CheckCall& call) {
  ++g_calls;
  for (std::size_t n = 0; n < 5; ++n) {
    say_at(n);
    const bool differs = n == 3 && call.kernel->out_bytes < 8;
    say_fingerprint(n, differs ? static_cast<std::uint64_t>(call.process) : 7);
  }
  return say_pass(0);
}

std::vector<CheckRow> own_rows() {
  std::vector<CheckRow> rows(check_table().begin(), check_table().end());
  rows.push_back({.name = "process-number",
                  .run = process_number,
                  .second_process = "with its own number",
                  .failure_stops = true});
  rows.push_back(
      {.name = "result-bytes", .run = result_bytes, .read_loops = false});
  return rows;
}

// The options of a run with the small lengths on the plug-in "mine", which on
// Windows its children get; their kernels are this test's (main, below).
Options own_options() {
  Options o;
  o.plan.small = true;
  o.time_limit = 60;
  o.plugins = {"mine"};
  o.args = {"--small-lengths", "mine"};
  return o;
}

// A row added to the table is a column of the printed table, run in a child
// for each kernel it applies to; a second process's fingerprints are held to
// the first's, and a failure of a row that stops leaves the rest not judged.
// (A check added to the program's table changes the text, as it changes the
// docs page's.)
TEST(Runner, ARowOfItsOwnRunsInAChildAndPrintsAsAColumn) {
  const std::vector<CheckRow> rows = own_rows();
  std::ostringstream out;
  const int status = run_checks(rows, own_kernels(), own_options(), out);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(g_calls, 0);
  // clang-format off
  EXPECT_EQ(out.str(),
      "kernel       determinism  read-bounds  write-bounds  input-untouched  output-unread  alignment   after-end   every-bit   zero-appended  seed        process-number  result-bytes  chance\n"
      "mine:wide    pass         pass         pass          pass             pass           pass        pass        pass        pass           pass        pass            pass          0\n"
      "mine:narrow  pass         pass         pass          pass             pass           pass        pass        pass        pass           pass        FAIL            not judged    0\n"
      "mine:loop    pass         pass         pass          pass             pass           pass        pass        n/a         n/a            n/a         pass            n/a           0\n"
      "\n"
      "Failures, the smallest case of each:\n"
      "  mine:narrow, process-number: at length 3, a second process, with its own number, gave another result\n"
      "\n"
      "2 of 3 kernels pass every check that applies to them.\n");
  // clang-format on
}

}  // namespace

// A check's child on Windows is this program started again with --child and
// the run's options.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
    Options o;
    if (parse(argc, argv, o) != 0 || !o.child) return 2;
    return child_main(own_rows(), o, own_kernels());
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
