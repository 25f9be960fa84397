#include "agree_run.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agree.h"
#include "checks.h"
#include "child.h"
#include "kernel_list.h"
#include "protocol.h"

namespace {

// The pairs' verdicts are read as a check's: a crash and a time-out are its
// findings, the child's "fail" line its difference.
constexpr CheckRow kAgreeRow = {.name = "agree", .run = nullptr};

using Pair = std::pair<const ListedKernel*, const ListedKernel*>;

// The kernels of A (the first `of_a` of the list) whose NAME B has too, in
// A's order.
std::vector<Pair> shared(const KernelList& list, std::size_t of_a) {
  std::vector<Pair> pairs;
  const std::vector<ListedKernel>& k = list.kernels;
  for (std::size_t i = 0; i < of_a; ++i) {
    const auto b = std::find_if(
        k.begin() + static_cast<std::ptrdiff_t>(of_a), k.end(),
        [&](const ListedKernel& other) { return other.name == k[i].name; });
    if (b != k.end()) pairs.push_back({&k[i], &*b});
  }
  return pairs;
}

std::string names_of(const std::vector<Pair>& pairs) {
  std::string names;
  for (const Pair& p : pairs)
    names += (names.empty() ? "" : ", ") + p.first->name;
  return names;
}

// The pairs --kernels names, in its order: NAME, or LABEL:NAME of either.
bool chosen(const CheckOptions& o, std::vector<Pair>& pairs,
            std::string& error) {
  if (o.only.empty()) return true;
  std::vector<Pair> picked;
  for (const std::string& name : o.only) {
    const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](Pair p) {
      return p.first->name == name || p.first->full_name == name ||
             p.second->full_name == name;
    });
    if (pair == pairs.end()) {
      error = "--kernels: '" + name +
              "' is not a kernel NAME both plug-ins have (they share: " +
              names_of(pairs) + ")";
      return false;
    }
    picked.push_back(*pair);
  }
  pairs = std::move(picked);
  return true;
}

bool seeded(const ListedKernel& k) {
  return (k.descriptor.flags & HASHBENCH_SEEDED) != 0;
}

// In the child: every length at seed 0, then every seed at the seed check's
// lengths (when either kernel takes a seed).
int compare(const Pair& pair, const Plan& plan) {
  std::size_t said = ~std::size_t{0};
  const BeforeCall before = [&](std::size_t n, std::uint64_t, int which) {
    if (n != said) say_at(n);
    said = n;
    g_case.length = n;
    g_case.extra = static_cast<std::uint64_t>(which);
  };
  const std::uint64_t zero[] = {0};
  Difference d = first_difference(*pair.first, *pair.second,
                                  check_lengths(plan), zero, before);
  if (!d.found && (seeded(*pair.first) || seeded(*pair.second)))
    d = first_difference(*pair.first, *pair.second, seed_lengths(plan),
                         check_seeds(), before);
  if (d.found) return say_fail(difference_text(*pair.first, *pair.second, d));
  return say_pass(0);
}

// The kernel a crash line of the child names (its EXTRA field, set before
// each call); null if the child wrote none.
const ListedKernel* crashed_kernel(const ChildRun& run, const Pair& pair) {
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    Crash crash;
    if (line.rfind("crash ", 0) == 0 && parse_crash(line.substr(6), crash))
      return crash.extra == 0 ? pair.first : pair.second;
  }
  return nullptr;
}

}  // namespace

int run_agree(const CheckOptions& o, std::ostream& out, std::ostream& err) {
  KernelList list;
  std::string error;
  if (!add_plugin(list, o.plugins[0], error)) {
    err << "hashbench_check: " << error << "\n";
    return 2;
  }
  const std::size_t of_a = list.kernels.size();
  if (!add_plugin(list, o.plugins[1], error)) {
    err << "hashbench_check: " << error << "\n";
    return 2;
  }
  std::vector<Pair> pairs = shared(list, of_a);
  if (pairs.empty()) {
    err << "hashbench_check: --agree: " << list.kernels.front().label << " and "
        << list.kernels.back().label << " share no kernel name\n";
    return 2;
  }
  if (!chosen(o, pairs, error)) {
    err << "hashbench_check: " << error << "\n";
    return 2;
  }
  if (o.child) {
    if (o.child_kernel >= pairs.size()) return 2;
    install_crash_handler();
    return compare(pairs[o.child_kernel], o.plan);
  }
  const std::size_t lengths = check_lengths(o.plan).size();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& pair = pairs[i];
    std::vector<std::string> args = {"--child", "0:0:" + std::to_string(i)};
    args.insert(args.end(), o.args.begin(), o.args.end());
    const ChildRun run = run_child(
        args, [&] { return compare(pair, o.plan); }, o.time_limit);
    const Cell cell = judge(kAgreeRow, run, o.time_limit, nullptr);
    const std::string both =
        pair.first->full_name + " and " + pair.second->full_name;
    if (cell.verdict != Verdict::kPass) {
      // A difference's line names both; a crash's or a time-out's does not,
      // and a crash's is told which kernel crashed.
      const bool differs = cell.text.rfind(both, 0) == 0;
      const ListedKernel* const crashed = crashed_kernel(run, pair);
      out << (differs
                  ? cell.text
                  : both + ": " + (crashed ? crashed->full_name + ", " : "") +
                        cell.text)
          << "\n";
      return 1;
    }
    out << both << " agree: " << lengths << " lengths at seed 0";
    if (seeded(*pair.first) || seeded(*pair.second))
      out << ", " << seed_lengths(o.plan).size() << " lengths at "
          << check_seeds().size() << " seeds";
    out << "\n";
  }
  return 0;
}
