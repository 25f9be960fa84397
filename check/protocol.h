// What a check's child tells its parent, and how the parent reads it.
//
// A check's child writes lines of text:
// clang-format off
//   at LENGTH       it starts on that length (the case of a time-out)
//   fp LENGTH HEX   a result's fingerprint, for a second process to agree with
//   pass COUNT      the check passed; COUNT unchanged results were chance
//   fail TEXT       the check failed; TEXT is the smallest case
//   crash CODE ADDRESS LENGTH OFFSET EXTRA START LO HI
//                   the kernel crashed (the crash handler's line, child.h)
// clang-format on
// and ends. The parent turns the lines and the way the child ended into the
// check's verdict (judge).
#ifndef HASHBENCH_CHECK_PROTOCOL_H_
#define HASHBENCH_CHECK_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "child.h"

struct CheckRow;

// The writer, in the child.
void say_at(std::size_t length);
void say_fingerprint(std::size_t length, std::uint64_t fingerprint);
// These two return the child's exit code.
int say_pass(std::size_t chance);
int say_fail(const std::string& text);

// A crash line's fields.
struct Crash {
  std::uint64_t code = 0;
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  std::uint64_t offset = 0;
  std::uint64_t extra = 0;  // the check's own detail (a placement, a bit)
  std::uint64_t start = 0;  // where the input started
  std::uint64_t lo = 0;     // the watched region
  std::uint64_t hi = 0;
};
// Reads the fields after "crash "; false unless there are eight hex numbers.
bool parse_crash(const std::string& fields, Crash& crash);
// "at length N", and ", offset M" when M is not 0.
std::string crash_case(const Crash& crash);
// The address against the input: "start+13 (end+0)".
std::string against_input(const Crash& crash);

// The reader, in the parent.
enum class Verdict { kPass, kFail, kNotJudged, kNotApplicable };

struct Cell {
  Verdict verdict = Verdict::kNotJudged;
  std::string text;  // the failure
  std::size_t chance = 0;
  bool stops = false;  // a crash, a time-out, a failure of a check that stops
};

// The verdict of one child of the check `row`, stopped after `limit` seconds
// if it timed out. Its fingerprint lines go to `fingerprints` when not null.
Cell judge(const CheckRow& row, const ChildRun& run, double limit,
           std::vector<std::string>* fingerprints);

#endif  // HASHBENCH_CHECK_PROTOCOL_H_
