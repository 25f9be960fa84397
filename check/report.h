// hashbench_check's printed table: a row per kernel, a column per check, each
// cell printed as soon as it is judged; then the smallest case of every failure
// and how many kernels pass; or, with --format json, an object per cell.
#ifndef HASHBENCH_CHECK_REPORT_H_
#define HASHBENCH_CHECK_REPORT_H_

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "checks.h"
#include "kernel_list.h"
#include "protocol.h"

struct Columns {
  std::size_t kernel = 0;           // the kernel names' width
  std::vector<std::size_t> checks;  // each check's
};

// Prints the header line and returns the columns' widths.
Columns print_header(std::ostream& out, std::span<const CheckRow> rows,
                     const std::vector<ListedKernel>& kernels);
void print_kernel(std::ostream& out, const Columns& columns,
                  const std::string& name);
void print_cell(std::ostream& out, const Columns& columns, std::size_t check,
                Verdict verdict);
void print_chance(std::ostream& out, std::size_t chance);
// The failures ("KERNEL, CHECK: TEXT") and the count of kernels that pass.
void print_summary(std::ostream& out, const std::vector<std::string>& failures,
                   std::size_t kernels, std::size_t failing);

// --format json: one object a line per kernel and check, with the kernel's
// names, its plug-in's file and provenance, the verdict and, for a failure,
// the finding's words and its smallest case ("at length N[, offset M]").
void print_json_cell(std::ostream& out, const ListedKernel& kernel,
                     const CheckRow& row, const Cell& cell);

// The checks' names, one a line.
void print_check_names(std::ostream& out, std::span<const CheckRow> rows);

#endif  // HASHBENCH_CHECK_REPORT_H_
