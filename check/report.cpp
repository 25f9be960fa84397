// hashbench_check's printed table.
#include "report.h"

#include <algorithm>

namespace {

std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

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
    columns.checks.push_back(std::max<std::size_t>(name.size(), 10));
    out << "  " << pad(name, columns.checks.back());
  }
  out << "  chance\n" << std::flush;
  return columns;
}

void print_kernel(std::ostream& out, const Columns& columns,
                  const std::string& name) {
  out << pad(name, columns.kernel);
}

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
  out << kernels - failing << " of " << kernels
      << " kernels pass every check that applies to them.\n";
}

void print_check_names(std::ostream& out, std::span<const CheckRow> rows) {
  for (const CheckRow& row : rows) out << row.name << "\n";
}
