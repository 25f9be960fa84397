// Running a table of checks on kernels: each check of each kernel in a child
// process (child.h), its lines judged (protocol.h), the table printed as it
// goes (report.h). The program runs check_table(); a test may run its own.
#ifndef HASHBENCH_CHECK_RUN_H_
#define HASHBENCH_CHECK_RUN_H_

#include <ostream>
#include <span>
#include <vector>

#include "checks.h"
#include "kernel_list.h"
#include "options.h"
#include "protocol.h"

// One check (rows[check]) of one kernel (kernels[index]), in its child
// processes.
Cell run_cell(std::span<const CheckRow> rows, std::size_t check,
              const std::vector<ListedKernel>& kernels, std::size_t index,
              const CheckOptions& o);

// Every check that applies, on every kernel; prints the table to `out` and
// returns the exit status: 0 when all pass, 1 when a check fails.
int run_checks(std::span<const CheckRow> rows,
               const std::vector<ListedKernel>& kernels, const CheckOptions& o,
               std::ostream& out);

// A child started with --child (Windows): runs its check of its kernel and
// returns the exit code; 2 when the child's numbers name none.
int child_main(std::span<const CheckRow> rows, const CheckOptions& o,
               const std::vector<ListedKernel>& kernels);

#endif  // HASHBENCH_CHECK_RUN_H_
