// hashbench_check: the checks every hash should pass, run on the kernels of
// plug-ins (hashbench_check PLUGIN...) or on the ten (--builtin), each check of
// each kernel in a child process. Prints a table, kernel x check, and the
// smallest case of every failure. Exit 0 when all pass, 1 when a check fails,
// 2 for bad arguments or a refused plug-in.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "checks.h"
#include "loader.h"
#include "options.h"
#include "report.h"
#include "run.h"

namespace {

bool select(std::vector<LoadedKernel>& kernels,
            const std::vector<std::string>& only, std::string& error) {
  if (only.empty()) return true;
  std::vector<LoadedKernel> chosen;
  for (const std::string& want : only) {
    std::vector<const LoadedKernel*> hits;
    for (const LoadedKernel& k : kernels)
      if (k.full_name == want) hits.push_back(&k);
    if (hits.empty())
      for (const LoadedKernel& k : kernels)
        if (k.name == want) hits.push_back(&k);
    if (hits.size() != 1) {
      error = hits.empty() ? "no kernel is named '" + want + "'"
                           : "more than one kernel is named '" + want +
                                 "': give LABEL:NAME";
      return false;
    }
    chosen.push_back(*hits[0]);
  }
  kernels = chosen;
  return true;
}

// The kernels the options name; false with `error` set on a refusal.
bool load_kernels(const Options& o, std::vector<LoadedKernel>& kernels,
                  std::string& error) {
  if (o.builtin && !add_builtin_kernels(kernels, error)) return false;
  return std::all_of(o.plugins.begin(), o.plugins.end(),
                     [&](const std::string& p) {
                       return load_plugin(p, kernels, error);
                     }) &&
         select(kernels, o.only, error);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int rc = parse(argc, argv, o); rc != 0) return rc < 0 ? 0 : rc;
  if (o.list_checks) {
    print_check_names(std::cout, check_table());
    return 0;
  }
  std::vector<LoadedKernel> kernels;
  std::string error;
  if (!load_kernels(o, kernels, error)) {
    std::cerr << "hashbench_check: " << error << "\n";
    return 2;
  }
  if (o.child) return child_main(check_table(), o, kernels);
  return run_checks(check_table(), kernels, o, std::cout);
}
