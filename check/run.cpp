// Running a table of checks on kernels, each in a child process.
#include "run.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "report.h"

namespace {

// The length of a fingerprint line, "fp LENGTH HEX".
std::string fingerprint_length(const std::string& line) {
  // Splits on white space and drops the first word: "fp 16 ab12" gives "16". A line without a
  // second word gives an empty string.
  std::istringstream in(line);
  std::string fp, length;
  in >> fp >> length;
  return length;
}

// A fingerprint of the second process that is not the first's.
Cell compare_processes(const CheckRow& row,
                       const std::vector<std::string>& first,
                       const std::vector<std::string>& second) {
  const std::size_t n = std::min(first.size(), second.size());
  // Whole lines are compared, so a different length counts as a difference just as a different
  // fingerprint does. The first mismatch decides, and its length is taken from the first process's
  // line.
  for (std::size_t i = 0; i < n; ++i)
    if (first[i] != second[i])
      return {Verdict::kFail,
              "at length " + fingerprint_length(first[i]) +
                  ", a second process, " + row.second_process +
                  ", gave another result",
              0, row.failure_stops};
  return {Verdict::kPass, "", 0, false};
}

struct KernelLine {
  bool failed = false;
  std::size_t chance = 0;
};

// Takes the checks in table order and prints each cell before starting the next. Failures are
// appended to the list shared by the whole run, for the summary and the exit status.
KernelLine run_kernel(std::span<const CheckRow> rows,
                      const std::vector<ListedKernel>& kernels,
                      std::size_t index, const CheckOptions& o,
                      const Columns& cols, std::vector<std::string>& failures,
                      std::ostream& out) {
  const ListedKernel& k = kernels[index];
  KernelLine line;
  bool stopped = false;
  if (!o.json) print_kernel(out, cols, k.full_name);
  for (std::size_t c = 0; c < rows.size(); ++c) {
    // A new Cell starts as kNotJudged, and that is what an applicable check keeps once an earlier
    // one has stopped the kernel.
    Cell cell;
    // Tested before `stopped`, so a check that does not apply reads "n/a" even after a crash. If
    // the second of four checks crashes, the last two read "not judged" where they apply.
    if (!applies(rows[c], k.descriptor)) {
      cell.verdict = Verdict::kNotApplicable;
    } else if (!stopped) {
      cell = run_cell(rows, c, kernels, index, o);
      stopped = cell.stops;
    }
    if (o.json)
      print_json_cell(out, k, rows[c], cell);
    else
      print_cell(out, cols, c, cell.verdict);
    line.chance += cell.chance;
    if (cell.verdict == Verdict::kFail) {
      line.failed = true;
      failures.push_back(k.full_name + ", " + rows[c].name + ": " + cell.text);
    }
  }
  if (!o.json) print_chance(out, line.chance);
  return line;
}

}  // namespace

Cell run_cell(std::span<const CheckRow> rows, std::size_t check,
              const std::vector<ListedKernel>& kernels, std::size_t index,
              const CheckOptions& o) {
  const CheckRow& row = rows[check];
  // second_process does two jobs: being non-null asks for a second child, and its text goes into
  // the message of compare_processes.
  const int processes = row.second_process != nullptr ? 2 : 1;
  std::vector<std::string> fingerprints[2];
  Cell cells[2];
  for (int p = 0; p < processes; ++p) {
    // The child's numbers are check, process and kernel, in that order: check 2, second process,
    // kernel 5 gives "2:1:5". They are positions in `rows` and `kernels`, so a child that is
    // started anew must build the same lists in the same order.
    std::vector<std::string> args = {"--child", std::to_string(check) + ":" +
                                                    std::to_string(p) + ":" +
                                                    std::to_string(index)};
    args.insert(args.end(), o.args.begin(), o.args.end());
    const CheckCall call{&kernels[index].descriptor, check, p, o.plan};
    const ChildRun run = run_child(
        args, [&] { return row.run(call); }, o.time_limit);
    cells[p] = judge(row, run, o.time_limit, &fingerprints[p]);
    // A first process that does not pass settles the cell; the second is not started and no
    // fingerprints are compared.
    if (cells[p].verdict != Verdict::kPass) return cells[p];
  }
  if (processes == 2) {
    Cell differs = compare_processes(row, fingerprints[0], fingerprints[1]);
    if (differs.verdict != Verdict::kPass) return differs;
  }
  // The first process's cell stands for both, so the chance count of a check run twice is not
  // doubled.
  return cells[0];
}

int run_checks(std::span<const CheckRow> rows,
               const std::vector<ListedKernel>& kernels, const CheckOptions& o,
               std::ostream& out) {
  // The empty Columns is harmless with JSON output, because run_kernel reads the widths for the
  // table alone.
  const Columns cols = o.json ? Columns{} : print_header(out, rows, kernels);
  std::vector<std::string> failures;
  // Counts kernels, while `failures` counts checks: a kernel that fails two checks adds two
  // failures but one here.
  std::size_t failing = 0;
  for (std::size_t i = 0; i < kernels.size(); ++i)
    if (run_kernel(rows, kernels, i, o, cols, failures, out).failed) ++failing;
  if (!o.json) print_summary(out, failures, kernels.size(), failing);
  return failures.empty() ? 0 : 1;
}

int child_main(std::span<const CheckRow> rows, const CheckOptions& o,
               const std::vector<ListedKernel>& kernels) {
  // The numbers index both lists below, so they are tested before either is read.
  if (o.child_kernel >= kernels.size() || o.child_check >= rows.size())
    return 2;
  // Must come before the check runs, or a crash in the kernel would end the child without the
  // crash line that the parent reads.
  install_crash_handler();
  const CheckCall call{&kernels[o.child_kernel].descriptor, o.child_check,
                       static_cast<int>(o.child_process), o.plan};
  return rows[o.child_check].run(call);
}
