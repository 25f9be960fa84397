// The lines between a check's child and its parent: the writer the checks call,
// the crash line the crash handler writes, and the reader that judges them.
#include "protocol.h"

#include <cstdio>
#include <sstream>

#include "checks.h"
#include "pages.h"

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  child_write(text.data(), text.size());
}

char* put_hex(char* out, std::uint64_t v) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

std::string relative(std::uint64_t address, std::uint64_t base) {
  if (address >= base) return "+" + std::to_string(address - base);
  return "-" + std::to_string(base - address);
}

// Whether a fault at the crash's address lies where the check watches.
bool watched(Watched where, const Crash& c, std::uint64_t page) {
  switch (where) {
    case Watched::kNothing:
      return false;
    case Watched::kBeside:
      return (c.address < c.lo && c.address + page >= c.lo) ||
             (c.address >= c.hi && c.address < c.hi + page);
    case Watched::kPastEnd:
      return c.address >= c.hi && c.address < c.hi + page;
    case Watched::kInside:
      return c.address >= c.lo && c.address < c.hi;
  }
  return false;
}

// An abort's signal carries no address: abort() raises it, as an uncaught C++
// exception and a Rust panic (with panic = "abort") end in abort().
bool is_abort(std::uint64_t code) { return code == kAbortCode; }

// Whether the crash's address is the memory it touched, to be told against the
// input; an abort has none, and an illegal instruction's, a division's or a
// trap's is the instruction's own.
bool has_data_address(const Crash& c) {
  return c.address != 0 && !is_abort(c.code) && !crash_at_instruction(c.code);
}

// "crashed (SIGNAL)", with what an abort is.
std::string crashed(std::uint64_t code) {
  std::string text = "crashed (" + crash_name(code) + ")";
  if (is_abort(code))
    text += ", aborted (abort(), an uncaught C++ exception or a Rust panic)";
  return text;
}

// A crash line's verdict: the check's finding, or a crash that stops the rest.
Cell crash_cell(const CheckRow& row, const Crash& c) {
  Cell cell;
  cell.verdict = Verdict::kFail;
  if (has_data_address(c) && row.finding != nullptr &&
      watched(row.watched, c, page_size())) {
    cell.text = row.finding(c);
    return cell;
  }
  cell.text = crash_case(c) + ": " + crashed(c.code);
  if (has_data_address(c)) cell.text += ", address " + against_input(c);
  cell.stops = true;
  return cell;
}

// The number after a line's keyword; false if there is none.
bool count_of(const std::string& text, std::size_t& count) {
  std::istringstream in(text);
  unsigned long long n = 0;
  if (!(in >> n) || !(in >> std::ws).eof()) return false;
  count = static_cast<std::size_t>(n);
  return true;
}

bool starts(const std::string& line, const char* keyword) {
  return line.rfind(keyword, 0) == 0;
}

}  // namespace

void say_at(std::size_t length) { say("at " + std::to_string(length)); }

void say_fingerprint(std::size_t length, std::uint64_t fingerprint) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(fingerprint));
  say("fp " + std::to_string(length) + " " + hex);
}

int say_pass(std::size_t chance) {
  say("pass " + std::to_string(chance));
  return 0;
}

int say_fail(const std::string& text) {
  say("fail " + text);
  return 0;
}

std::size_t format_crash_line(char* buf, std::uint64_t code,
                              std::uintptr_t address) {
  char* p = buf;
  for (const char* s = "crash"; *s != '\0'; ++s) *p++ = *s;
  const std::uint64_t fields[] = {
      code,         address,      g_case.length,    g_case.offset,
      g_case.extra, g_case.start, g_case.region_lo, g_case.region_hi};
  for (const std::uint64_t f : fields) {
    *p++ = ' ';
    p = put_hex(p, f);
  }
  *p++ = '\n';
  return static_cast<std::size_t>(p - buf);
}

bool parse_crash(const std::string& fields, Crash& crash) {
  std::istringstream in(fields);
  std::uint64_t f[8];
  for (std::uint64_t& v : f) in >> std::hex >> v;  // a failure sticks
  if (in.fail() || !(in >> std::ws).eof()) return false;
  crash = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  return true;
}

std::string crash_case(const Crash& crash) {
  std::string text = "at length " + std::to_string(crash.length);
  if (crash.offset != 0) text += ", offset " + std::to_string(crash.offset);
  return text;
}

std::string against_input(const Crash& crash) {
  return "start" + relative(crash.address, crash.start) + " (end" +
         relative(crash.address, crash.start + crash.length) + ")";
}

Cell judge(const CheckRow& row, const ChildRun& run, double limit,
           std::vector<std::string>* fingerprints) {
  Cell cell;
  std::string last_length = "?";
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    std::size_t chance = 0;
    Crash crash;
    if (starts(line, "at ")) {
      last_length = line.substr(3);
    } else if (starts(line, "fp ")) {
      if (fingerprints != nullptr) fingerprints->push_back(line);
    } else if (starts(line, "pass ") && count_of(line.substr(5), chance)) {
      cell.verdict = Verdict::kPass;
      cell.chance = chance;
    } else if (starts(line, "fail ")) {
      cell.verdict = Verdict::kFail;
      cell.text = line.substr(5);
      cell.stops = row.failure_stops;
    } else if (starts(line, "crash ")) {
      if (!parse_crash(line.substr(6), crash)) break;
      return crash_cell(row, crash);
    }
  }
  const std::string at = "at length " + last_length + ": ";
  if (run.timed_out) {
    std::ostringstream s;
    s << at << "did not finish within " << limit << " s";
    return {Verdict::kFail, s.str(), 0, true};
  }
  if (cell.text.empty() && cell.verdict != Verdict::kPass) {
    if (!run.exited)
      return {Verdict::kFail,
              at + crashed(static_cast<std::uint64_t>(run.status)), 0, true};
    return {Verdict::kFail,
            at + "the check's process ended (exit status " +
                std::to_string(run.status) + ")",
            0, true};
  }
  return cell;
}
