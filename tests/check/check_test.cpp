// hashbench_check's pieces in-process: the reader that judges a check's child
// from its output and the way it ended, against fake children; and the runner
// on a table of the program's checks and two of this test's own, run in child
// processes on this test's kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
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

// An abort (abort(), an uncaught C++ exception, a Rust panic) is said as one,
// with its length and never with an address, even one where the check watches:
// the signal carries none.
TEST(Reader, AnAbortIsSaidAsOneWithoutAnAddress) {
  const std::string aborted =
      "crashed (" + crash_name(kAbortCode) +
      "), aborted (abort(), an uncaught C++ exception or a Rust panic)";
  struct Case {
    const char* check;
    std::uint64_t address, length, offset;
  };
  const Case cases[] = {
      {"determinism", 0, 3, 0},
      {"determinism", 0x7FDB12345678u, 3, 0},  // what the field held
      {"write-bounds", kHi + 2, 0, 0},         // where the check watches
      {"read-bounds", kLo - 1, 9, 0},
      {"alignment", kLo + 3, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.check) + " at " + std::to_string(c.address));
    const Cell cell =
        judge(row_named(c.check),
              exited("at " + std::to_string(c.length) + "\n" +
                         crash_line(kAbortCode, c.address, c.length, c.offset,
                                    0, kLo, kLo, kHi),
                     3),
              60, nullptr);
    EXPECT_EQ(cell.verdict, Verdict::kFail);
    EXPECT_EQ(cell.text, "at length " + std::to_string(c.length) +
                             (c.offset != 0 ? ", offset 3" : "") + ": " +
                             aborted);
    EXPECT_TRUE(cell.stops);
  }
  // A child that the signal ended before its handler wrote a line.
  ChildRun killed = exited("at 0\nat 6\n");
  killed.exited = false;
  killed.status = static_cast<int>(kAbortCode);
  const Cell cell = judge(row_named("seed"), killed, 60, nullptr);
  EXPECT_EQ(cell.text, "at length 6: " + aborted);
  EXPECT_TRUE(cell.stops);
}

// An illegal instruction's, an arithmetic fault's or a trap's address is the
// instruction's, which says nothing of the input: the crash is said with its
// name and length alone, even at an address where the check watches.
TEST(Reader, AnInstructionsFaultIsSaidWithoutAnAddress) {
  // The signals of Linux and the exceptions of Windows: the system's own three
  // are the ones it takes for faults at an instruction.
  struct Fault {
    std::uint64_t code;
    const char* name;
  };
  const Fault known[] = {{4, "SIGILL"},
                         {8, "SIGFPE"},
                         {5, "SIGTRAP"},
                         {0xC000001Du, "illegal instruction"},
                         {0xC0000096u, "privileged instruction"},
                         {0xC0000094u, "integer division by zero"}};
  std::vector<std::uint64_t> codes;
  std::vector<const char*> names;
  for (const Fault& f : known)
    if (crash_at_instruction(f.code)) {
      codes.push_back(f.code);
      names.push_back(f.name);
    }
  ASSERT_EQ(codes.size(), 3u);
  struct Case {
    const char* check;
    std::uint64_t address, length, offset;
  };
  const Case cases[] = {
      {"determinism", 0x55D0C0DE1234u, 3, 0},  // in the kernel's code
      {"read-bounds", kHi, 13, 0},             // where the check watches
      {"write-bounds", kHi + 2, 0, 0},
      {"input-untouched", kLo, 1, 0},
      {"alignment", kLo + 3, 5, 3},
  };
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(crash_name(codes[i]), names[i]);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(names[i]) + ", " + c.check);
      const Cell cell =
          judge(row_named(c.check),
                exited("at " + std::to_string(c.length) + "\n" +
                           crash_line(codes[i], c.address, c.length, c.offset,
                                      0, kHi - c.length, kLo, kHi),
                       3),
                60, nullptr);
      EXPECT_EQ(cell.verdict, Verdict::kFail);
      EXPECT_EQ(cell.text, "at length " + std::to_string(c.length) +
                               (c.offset != 0 ? ", offset 3" : "") +
                               ": crashed (" + names[i] + ")");
      EXPECT_TRUE(cell.stops);
    }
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

// --- The lengths, the bits and the seeds ----------------------------------

bool has(const std::vector<std::size_t>& v, std::size_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Past 1,100 the full set reaches every size the programs time: each power of
// two from 2^11 to 2^20 and 9 lengths either side, a spread of odd lengths to
// 4,095, and 2 MB and 64 MB with one byte either side; ascending, each once.
TEST(Plan, TheLongLengthsReachEverySizeTheProgramsTime) {
  const std::vector<std::size_t> full = long_lengths(Plan{});
  EXPECT_TRUE(std::is_sorted(full.begin(), full.end()));
  EXPECT_EQ(std::adjacent_find(full.begin(), full.end()), full.end());
  EXPECT_GT(full.front(), 1100u);
  for (int e = 11; e <= 20; ++e)
    for (std::size_t d = 0; d <= 9; ++d) {
      EXPECT_TRUE(has(full, (std::size_t{1} << e) + d)) << e << "+" << d;
      EXPECT_TRUE(has(full, (std::size_t{1} << e) - d)) << e << "-" << d;
    }
  for (const int e : {21, 26})
    for (const std::size_t n : {(std::size_t{1} << e) - 1, std::size_t{1} << e,
                                (std::size_t{1} << e) + 1})
      EXPECT_TRUE(has(full, n)) << n;
  EXPECT_EQ(full.back(), (std::size_t{1} << 26) + 1);
  // The odd ones between 1,101 and 4,095, spread: one in each 1/64 of the span.
  std::vector<bool> spans(64);
  std::size_t odd = 0;
  for (const std::size_t n : full)
    if (n % 2 == 1 && n >= 1101 && n <= 4095) {
      ++odd;
      spans[(n - 1101) * 64 / (4095 - 1101 + 1)] = true;
    }
  EXPECT_GE(odd, 64u);
  EXPECT_EQ(std::count(spans.begin(), spans.end(), true), 64);
  EXPECT_TRUE(has(full, 1101));
  EXPECT_TRUE(has(full, 4095));

  // The small set: an odd length past 1,100, 2 KB with a byte either side, and
  // 2 MB.
  EXPECT_EQ(long_lengths(Plan{.small = true}),
            (std::vector<std::size_t>{1101, 2047, 2048, 2049, 2097152}));
}

// every-bit flips every bit up to 256 bytes and at 4 KB; the first and last 64
// bytes' bits below 4 KB and at 64 KB and 1 MB; and elsewhere, up to 2 MB and
// at 64 MB, one bit of each of the first and last 16 bytes and a few more, so
// that the longest lengths are hashed a bounded number of times.
TEST(Plan, EveryBitFlipsTheEdgesOfEveryLength) {
  const std::size_t mib = std::size_t{1} << 20;
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{4096}}) {
    std::vector<std::size_t> all(8 * n);
    for (std::size_t b = 0; b < all.size(); ++b) all[b] = b;
    EXPECT_EQ(flipped_bits(n), all) << n;
  }
  struct Case {
    std::size_t length, edge;  // bytes of each edge
    bool every_bit_of_edge;
    std::size_t bits;  // in all
  };
  const Case cases[] = {
      {257, 64, true, 1280},    {1101, 64, true, 1280},
      {4095, 64, true, 1280},   {64 * 1024, 64, true, 1280},
      {mib, 64, true, 1280},    {4097, 16, false, 48},
      {mib - 9, 16, false, 48}, {mib + 9, 16, false, 48},
      {2 * mib, 16, false, 48}, {64 * mib, 16, false, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_TRUE(every_bit_runs_at(c.length));
    const std::vector<std::size_t> bits = flipped_bits(c.length);
    EXPECT_EQ(bits.size(), c.bits);
    EXPECT_TRUE(std::is_sorted(bits.begin(), bits.end()));
    EXPECT_LT(bits.back(), 8 * c.length);
    for (std::size_t i = 0; i < c.edge; ++i)
      for (const std::size_t byte : {i, c.length - 1 - i})
        for (std::size_t b = 0; b < 8; ++b)
          EXPECT_EQ(has(bits, 8 * byte + b),
                    c.every_bit_of_edge || b == byte % 8)
              << "bit " << b << " of byte " << byte;
  }
  for (const std::size_t n :
       {2 * mib - 1, 2 * mib + 1, 64 * mib - 1, 64 * mib + 1})
    EXPECT_FALSE(every_bit_runs_at(n)) << n;
}

// The seed pairs: 0 and each single bit, then pairs from a fixed seed, written
// as powers of two or in hexadecimal.
TEST(Plan, TheSeedPairsDifferInEachBit) {
  const std::vector<SeedPair> pairs = seed_pairs();
  ASSERT_EQ(pairs.size(), 72u);
  for (int b = 0; b < 64; ++b) {
    EXPECT_EQ(pairs[b].a, 0u);
    EXPECT_EQ(pairs[b].b, std::uint64_t{1} << b);
  }
  for (std::size_t i = 64; i < pairs.size(); ++i) {
    EXPECT_NE(pairs[i].a, pairs[i].b);
    EXPECT_GT(std::popcount(pairs[i].a ^ pairs[i].b), 1);
  }
  const std::pair<std::uint64_t, const char*> texts[] = {
      {0, "0"},
      {1, "2^0"},
      {std::uint64_t{1} << 32, "2^32"},
      {~std::uint64_t{0} / 2 + 1, "2^63"},
      {0x1F, "0x1f"},
      {~std::uint64_t{0}, "0xffffffffffffffff"},
  };
  for (const auto& [seed, text] : texts) EXPECT_EQ(seed_text(seed), text);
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

// Kernels of the test's own as the kernel list holds a plug-in's: LABEL:NAME.
std::vector<ListedKernel> listed_as(const std::string& label,
                                    std::span<const hashbench_kernel> kernels) {
  std::vector<ListedKernel> listed;
  for (const hashbench_kernel& k : kernels) {
    ListedKernel l{};
    l.label = label;
    l.name = k.name;
    l.full_name = label + ":" + l.name;
    l.descriptor = k;
    listed.push_back(l);
  }
  return listed;
}

std::vector<ListedKernel> own_kernels() {
  const hashbench_kernel kernels[] = {
      {"wide", wide, 8, HASHBENCH_SEEDED, 1, 0},
      {"narrow", narrow, 4, HASHBENCH_SEEDED, 1, 0},
      {"loop", wide, 8, HASHBENCH_READ_LOOP, 1, 0},
  };
  return listed_as("mine", kernels);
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
CheckOptions own_options() {
  CheckOptions o;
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

// --- The program's checks on faults of this test's kernels ----------------

// A 64-bit result that stores `Extra` bytes more from `Skip` bytes past the end
// of its output; kFirstCanary bytes, which only a second pattern shows.
constexpr unsigned char kFirstCanary = 0xC3;
template <std::size_t Bytes, std::size_t Skip, std::size_t Extra,
          unsigned char Value = 0>
void writes_past(const void* d, std::size_t n, std::uint64_t seed, void* out) {
  store(out, mixed(d, n, seed), Bytes);
  auto* const past = static_cast<volatile unsigned char*>(out) + Bytes + Skip;
  for (std::size_t i = 0; i < Extra; ++i) past[i] = Value;
}
// Stores its result, and a byte `Before` bytes before the output.
template <std::size_t Before>
void writes_before(const void* d, std::size_t n, std::uint64_t seed,
                   void* out) {
  store(out, mixed(d, n, seed), 8);
  (static_cast<volatile unsigned char*>(out) - Before)[0] = 0;
}
// The seed with some of its bits dropped.
template <std::uint64_t Kept>
void keeps(const void* d, std::size_t n, std::uint64_t seed, void* out) {
  store(out, mixed(d, n, seed & Kept), 8);
}
// The seed only when it has at most one bit, as the single-bit pairs have.
void one_bit_seeds(const void* d, std::size_t n, std::uint64_t seed,
                   void* out) {
  store(out, mixed(d, n, std::popcount(seed) <= 1 ? seed : 0), 8);
}

// Faults at one long length each, which only a check that runs there finds.
constexpr std::size_t k2Mb = std::size_t{1} << 21;
void differs_at_2mb(const void* d, std::size_t n, std::uint64_t seed,
                    void* out) {
  static std::atomic<std::uint64_t> calls;
  store(out, mixed(d, n, seed) ^ (n == k2Mb ? calls++ : 0), 8);
}
void reads_past_at_2mb(const void* d, std::size_t n, std::uint64_t seed,
                       void* out) {
  const auto* p = static_cast<const volatile unsigned char*>(d);
  store(out, mixed(d, n, seed) ^ (n == k2Mb ? p[n] : 0), 8);
}
void writes_past_at_2mb(const void* d, std::size_t n, std::uint64_t seed,
                        void* out) {
  store(out, mixed(d, n, seed), 8);
  if (n == k2Mb) static_cast<volatile unsigned char*>(out)[8] = 0;
}
void writes_input_at_2mb(const void* d, std::size_t n, std::uint64_t seed,
                         void* out) {
  auto* p = static_cast<volatile unsigned char*>(const_cast<void*>(d));
  if (n == k2Mb) p[0] = p[0];
  store(out, mixed(d, n, seed), 8);
}
void reads_output_at_2mb(const void* d, std::size_t n, std::uint64_t seed,
                         void* out) {
  const unsigned char held = *static_cast<const unsigned char*>(out);
  store(out, mixed(d, n, seed) ^ (n == k2Mb ? held : 0), 8);
}
void reads_after_end_at_2049(const void* d, std::size_t n, std::uint64_t seed,
                             void* out) {
  const auto* p = static_cast<const unsigned char*>(d);
  store(out, mixed(d, n, seed) ^ (n == 2049 ? p[n] : 0), 8);
}
void drops_zeros_from_2048(const void* d, std::size_t n, std::uint64_t seed,
                           void* out) {
  const auto* p = static_cast<const unsigned char*>(d);
  while (n > 2048 && p[n - 1] == 0) --n;
  store(out, mixed(d, n, seed), 8);
}

std::vector<ListedKernel> fault_kernels() {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  const hashbench_kernel kernels[] = {
      {"past_1", writes_past<8, 0, 1>, 8, 0, 1, 0},
      {"past_8", writes_past<8, 0, 8>, 8, 0, 1, 0},
      {"past_1_canary", writes_past<8, 0, 1, kFirstCanary>, 8, 0, 1, 0},
      {"gap", writes_past<8, 12, 4>, 8, 0, 1, 0},
      {"narrow_past_4", writes_past<4, 0, 4>, 4, 0, 1, 0},
      {"past_72", writes_past<8, 0, 72>, 8, 0, 1, 0},
      {"past_73", writes_past<8, 0, 73>, 8, 0, 1, 0},
      {"before_3", writes_before<3>, 8, 0, 1, 0},
      {"before_16", writes_before<16>, 8, 0, 1, 0},
      {"seed_32", keeps<0xFFFFFFFFu>, 8, HASHBENCH_SEEDED, 1, 0},
      {"seed_63", keeps<kAll / 2>, 8, HASHBENCH_SEEDED, 1, 0},
      {"seed_no_5", keeps<kAll ^ 32>, 8, HASHBENCH_SEEDED, 1, 0},
      {"seed_one_bit", one_bit_seeds, 8, HASHBENCH_SEEDED, 1, 0},
      {"seed_all", keeps<kAll>, 8, HASHBENCH_SEEDED, 1, 0},
      {"differs_at_2mb", differs_at_2mb, 8, 0, 1, 0},
      {"reads_past_at_2mb", reads_past_at_2mb, 8, 0, 1, 0},
      {"writes_past_at_2mb", writes_past_at_2mb, 8, 0, 1, 0},
      {"writes_input_at_2mb", writes_input_at_2mb, 8, 0, 1, 0},
      {"reads_output_at_2mb", reads_output_at_2mb, 8, 0, 1, 0},
      {"reads_after_end_at_2049", reads_after_end_at_2049, 8, 0, 1, 0},
      {"drops_zeros_from_2048", drops_zeros_from_2048, 8, 0, 1, 0},
  };
  return listed_as("faults", kernels);
}

CheckOptions fault_options() {
  CheckOptions o = own_options();
  o.plugins = {"faults"};
  o.args = {"--small-lengths", "faults"};
  return o;
}

// One check of the program's table on one fault kernel, in its child.
Cell check_fault(const std::string& check, const std::string& kernel) {
  const std::vector<ListedKernel> kernels = fault_kernels();
  std::size_t row = 0, index = 0;
  while (row < check_table().size() && check != check_table()[row].name) ++row;
  while (index < kernels.size() && kernel != kernels[index].name) ++index;
  EXPECT_LT(row, check_table().size());
  EXPECT_LT(index, kernels.size());
  return run_cell(check_table(), row, kernels, index, fault_options());
}

// A write past the output is given from the first byte it changed to the
// last, whatever it wrote, up to the no-access page 64 bytes past the output's
// last 16-byte unit; a write that reaches that page is the fault's. One of the
// 16 bytes before the output is given by its distance.
TEST(Checks, AWritePastTheOutputIsGivenWithItsExtent) {
  const std::pair<const char*, std::string> cases[] = {
      {"past_1", "at length 0, wrote out+8: 1 byte past the 8-byte output"},
      {"past_8",
       "at length 0, wrote out+8 to out+15: 8 bytes past the 8-byte output"},
      {"past_1_canary",
       "at length 0, wrote out+8: 1 byte past the 8-byte output"},
      {"gap",
       "at length 0, wrote out+20 to out+23: 4 bytes past the 8-byte output"},
      {"narrow_past_4",
       "at length 0, wrote out+4 to out+7: 4 bytes past the 4-byte output"},
      {"past_72",
       "at length 0, wrote out+8 to out+79: 72 bytes past the 8-byte output"},
      {"before_3", "at length 0, wrote the byte 3 before the output"},
      {"before_16", "at length 0, wrote the byte 16 before the output"},
  };
  for (const auto& [kernel, text] : cases) {
    SCOPED_TRACE(kernel);
    const Cell cell = check_fault("write-bounds", kernel);
    EXPECT_EQ(cell.verdict, Verdict::kFail);
    EXPECT_EQ(cell.text, text);
    EXPECT_FALSE(cell.stops);
  }
  // The fault's name is the platform's.
  const Cell fault = check_fault("write-bounds", "past_73");
  EXPECT_EQ(fault.verdict, Verdict::kFail);
  EXPECT_EQ(fault.text.rfind("at length 0: ", 0), 0u) << fault.text;
  EXPECT_TRUE(fault.text.ends_with(" writing out+80")) << fault.text;
  EXPECT_FALSE(fault.stops);
}

// Each check runs at the long lengths too, the small set's here: a fault at
// one of them is found there. (A fault's name is the platform's.)
TEST(Checks, EachCheckRunsAtTheLongLengths) {
  struct Case {
    const char* check;
    const char* kernel;
    std::string starts, ends;  // the text
  };
  const Case cases[] = {
      {"determinism", "differs_at_2mb",
       "at length 2097152, a second call gave another result", ""},
      {"read-bounds", "reads_past_at_2mb",
       "at length 2097152, input ending at a no-access page: ",
       " reading start+2097152 (end+0)"},
      {"write-bounds", "writes_past_at_2mb",
       "at length 2097152, wrote out+8: 1 byte past the 8-byte output", ""},
      {"input-untouched", "writes_input_at_2mb",
       "at length 2097152: ", " writing its input at start+0 (end-2097152)"},
      {"output-unread", "reads_output_at_2mb",
       "at length 2097152, out holding 00 bytes and FF bytes before the call "
       "gave two results",
       ""},
      {"after-end", "reads_after_end_at_2049",
       "at length 2049, changing the bytes after the end changed the result",
       ""},
      {"zero-appended", "drops_zeros_from_2048",
       "at length 2048, appending a zero byte left the result unchanged", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    const Cell cell = check_fault(c.check, c.kernel);
    EXPECT_EQ(cell.verdict, Verdict::kFail);
    if (c.ends.empty()) {
      EXPECT_EQ(cell.text, c.starts);
    } else {
      EXPECT_EQ(cell.text.rfind(c.starts, 0), 0u) << cell.text;
      EXPECT_TRUE(cell.text.ends_with(c.ends)) << cell.text;
    }
  }
}

// A kernel that loses any one bit of its seed fails, naming the pair; so does
// one that loses what only a pair of many-bit seeds shows. One that uses all
// 64 bits passes.
TEST(Checks, ASeedThatLosesABitFailsNamingThePair) {
  const SeedPair random = seed_pairs()[64];
  const std::pair<const char*, std::string> cases[] = {
      {"seed_32", "at length 0, seeds 0 and 2^32 gave one result"},
      {"seed_63", "at length 0, seeds 0 and 2^63 gave one result"},
      {"seed_no_5", "at length 0, seeds 0 and 2^5 gave one result"},
      {"seed_one_bit", "at length 0, seeds " + seed_text(random.a) + " and " +
                           seed_text(random.b) + " gave one result"},
  };
  for (const auto& [kernel, text] : cases) {
    SCOPED_TRACE(kernel);
    const Cell cell = check_fault("seed", kernel);
    EXPECT_EQ(cell.verdict, Verdict::kFail);
    EXPECT_EQ(cell.text, text);
  }
  EXPECT_EQ(check_fault("seed", "seed_all").verdict, Verdict::kPass);
}

}  // namespace

// A check's child on Windows is this program started again with --child and
// the run's options.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
    CheckOptions o;
    if (parse(argc, argv, o) != 0 || !o.child) return 2;
    if (o.plugins == std::vector<std::string>{"faults"})
      return child_main(check_table(), o, fault_kernels());
    return child_main(own_rows(), o, own_kernels());
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
