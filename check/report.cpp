// hashbench_check's printed table.
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace {

// Text as wide as the column or wider comes back whole, so a long name pushes its row out instead
// of being cut. The test also keeps the unsigned subtraction from wrapping. With a width of 10,
// "pass" gains six spaces.
std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// The table and the JSON "verdict" field share these words. print_json_cell writes them between
// quotes without escaping, so a new word must hold no quote or backslash.
const char* shown(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "FAIL";
    case Verdict::kNotApplicable:
      return "n/a";
    case Verdict::kNotJudged:
      break;
  }
  return "not judged";
}

std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (const char c : s) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the control-character
    // test below. As unsigned it is copied unchanged, which keeps UTF-8 text intact.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20) {
      // The escape takes six characters and the terminator a seventh, so eight are enough. A
      // newline, 0x0a, ends in the digits 000a.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      q += escaped;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// An empty string stands for "no value" here, so a failure without any text also gives null.
std::string text_or_null(const std::string& s) {
  return s.empty() ? "null" : quoted(s);
}

// JSON readers get three states: a check that did not apply or was not judged is null, so it
// counts neither as a pass nor as a failure.
const char* passed(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "true";
    case Verdict::kFail:
      return "false";
    case Verdict::kNotApplicable:
    case Verdict::kNotJudged:
      break;
  }
  return "null";
}

}  // namespace

Columns print_header(std::ostream& out, std::span<const CheckRow> rows,
                     const std::vector<ListedKernel>& kernels) {
  Columns columns;
  columns.kernel = 6;
  for (const ListedKernel& k : kernels)
    columns.kernel = std::max(columns.kernel, k.full_name.size());
  out << pad("kernel", columns.kernel);
  for (const CheckRow& row : rows) {
    const std::string name = row.name;
    // Ten is the length of "not judged", the longest word a cell can show, so a short check name
    // still leaves its column wide enough.
    columns.checks.push_back(std::max<std::size_t>(name.size(), 10));
    out << "  " << pad(name, columns.checks.back());
  }
  out << "  chance\n" << std::flush;
  return columns;
}

// Nothing is flushed here; the name reaches the screen with the flush of the cell or chance count
// that follows.
void print_kernel(std::ostream& out, const Columns& columns,
                  const std::string& name) {
  out << pad(name, columns.kernel);
}

// `check` must index the same rows that print_header was given, since the width is read without a
// bounds check.
void print_cell(std::ostream& out, const Columns& columns, std::size_t check,
                Verdict verdict) {
  out << "  " << pad(shown(verdict), columns.checks[check]) << std::flush;
}

void print_chance(std::ostream& out, std::size_t chance) {
  out << "  " << chance << "\n" << std::flush;
}

void print_summary(std::ostream& out, const std::vector<std::string>& failures,
                   std::size_t kernels, std::size_t failing) {
  out << "\n";
  if (!failures.empty()) {
    out << "Failures, the smallest case of each:\n";
    for (const std::string& f : failures) out << "  " << f << "\n";
    out << "\n";
  }
  // Both counts are unsigned, so `failing` must not exceed `kernels`; run_checks adds at most one
  // per kernel.
  out << kernels - failing << " of " << kernels
      << " kernels pass every check that applies to them.\n";
}

void print_check_names(std::ostream& out, std::span<const CheckRow> rows) {
  for (const CheckRow& row : rows) out << row.name << "\n";
}

void print_json_cell(std::ostream& out, const ListedKernel& kernel,
                     const CheckRow& row, const Cell& cell) {
  // A failure's text starts with its case where it has one: "at length 3,
  // offset 1: ..." or "at length 3, flipping bit 5: ...".
  static const std::regex kCase("^at length [0-9]+(, offset [0-9]+)?");
  std::smatch found;
  // Stays empty, and so prints as null, unless the cell failed and its text opens with a case. "at
  // length 3, offset 1: ..." gives "at length 3, offset 1", while "at length 3, flipping bit 5:
  // ..." gives "at length 3".
  std::string smallest;
  if (cell.verdict == Verdict::kFail &&
      std::regex_search(cell.text, found, kCase))
    smallest = found.str();
  out << "{\"kernel\":" << quoted(kernel.full_name)
      << ",\"label\":" << quoted(kernel.label)
      << ",\"name\":" << quoted(kernel.name)
      << ",\"plugin\":" << quoted(kernel.path)
      << ",\"plugin_name\":" << quoted(kernel.plugin_name)
      << ",\"plugin_version\":" << quoted(kernel.plugin_version)
      << ",\"provenance\":" << quoted(kernel.provenance)
      << ",\"check\":" << quoted(row.name) << ",\"verdict\":\""
      << shown(cell.verdict) << "\",\"passed\":" << passed(cell.verdict)
      << ",\"finding\":"
      << text_or_null(cell.verdict == Verdict::kFail ? cell.text : "")
      << ",\"case\":" << text_or_null(smallest) << ",\"chance\":" << cell.chance
      << "}\n"
      << std::flush;
}
