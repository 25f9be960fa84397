// hashbench_check: the checks every hash should pass, run on the kernels of
// plug-ins (hashbench_check PLUGIN...) or on the ten (--builtin), each check of
// each kernel in a child process. Prints a table, kernel x check, and the
// smallest case of every failure. Exit 0 when all pass, 1 when a check fails,
// 2 for bad arguments or a refused plug-in. With --agree, compares the kernels
// two plug-ins share instead (agree_run.h).
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "agree_run.h"
#include "checks.h"
#include "kernel_list.h"
#include "options.h"
#include "report.h"
#include "run.h"

namespace {

// The kernels the options name, from the one kernel list: the ten with
// --builtin, the plug-ins' in the order given, and of those only the ones
// --kernels names (by the list's naming rule), in its order. False with
// `error` set on a refusal.
bool load_kernels(const CheckOptions& o, std::vector<ListedKernel>& kernels,
                  std::string& error) {
  KernelList list;
  if (o.builtin && !add_builtins(list, error)) return false;
  if (!std::all_of(o.plugins.begin(), o.plugins.end(),
                   [&](const std::string& plugin) {
                     return add_plugin(list, plugin, error);
                   }))
    return false;
  if (o.only.empty()) {
    kernels = list.kernels;
    return true;
  }
  for (const std::string& name : o.only) {
    const ListedKernel* const k = find_kernel(list, name, error);
    if (k == nullptr) {
      error.insert(0, "--kernels: ");
      return false;
    }
    kernels.push_back(*k);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CheckOptions o;
  if (const int rc = parse(argc, argv, o); rc != 0) return rc < 0 ? 0 : rc;
  if (o.list_checks) {
    print_check_names(std::cout, check_table());
    return 0;
  }
  if (o.agree) return run_agree(o, std::cout, std::cerr);
  std::vector<ListedKernel> kernels;
  std::string error;
  if (!load_kernels(o, kernels, error)) {
    std::cerr << "hashbench_check: " << error << "\n";
    return 2;
  }
  if (o.child) return child_main(check_table(), o, kernels);
  return run_checks(check_table(), kernels, o, std::cout);
}
