// hashbench_check's command line.
#include "options.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

// Turns the command line into a CheckOptions in one pass from left to right. For each argument,
// parse decides whether the next one is its value, and take stores the result or hands the value
// to the function that validates that option. A nonzero code ends the pass at once, so the first
// bad argument is the one reported. Arguments that were accepted are also kept in o.args to start
// a child with, and rules that span several options are tested after the loop, when their order no
// longer matters.
const char kUsage[] =
    "usage: hashbench_check [--time-limit S] [--kernels NAME,...] [--format F] "
    "PLUGIN...\n"
    "       hashbench_check [--time-limit S] [--kernels NAME,...] [--format F] "
    "--builtin\n"
    "       hashbench_check [--time-limit S] [--kernels NAME,...] --agree "
    "PLUGIN_A PLUGIN_B\n"
    "Runs the checks every hash should pass on each kernel of the plug-ins "
    "(PATH or\n"
    "LABEL=PATH; a bare file name is one in the current directory) or on the "
    "ten\n"
    "built-in kernels, each check in a child process, and prints a table of "
    "the\n"
    "results with the smallest case of every failure.\n"
    "  --time-limit S   stop a check after S seconds (default 60)\n"
    "  --kernels LIST   only these kernels: LABEL:NAME, or NAME when one "
    "kernel has it\n"
    "  --agree          check that each kernel NAME the two plug-ins share "
    "gives the\n"
    "                   same output at every length and seed of the checks "
    "(with\n"
    "                   --kernels, only these NAMEs); exit 1 names the first "
    "that differs\n"
    "  --format F       table (default), or json: one JSON object a line per "
    "kernel\n"
    "                   and check, as each is judged\n"
    "Exit status: 0 all pass, 1 a check fails, 2 bad arguments or a refused "
    "plug-in.\n";

// Returns the exit code, so a caller can print the message and refuse in a single return
// statement.
int usage_error(const std::string& what) {
  std::cerr << "hashbench_check: " << what << "\n" << kUsage;
  return 2;
}

// Empty parts in the middle are kept but one after a final separator is not: "a,,b" gives three
// parts, "a,b," two, and an empty string none.
std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

// The options below take a value; `given` says whether the command line had
// one. Each returns 0, else the exit code.
int time_limit(const std::string& v, bool given, CheckOptions& o) {
  if (!given) return usage_error("--time-limit needs a value");
  char* end = nullptr;
  o.time_limit = std::strtod(v.c_str(), &end);
  // Trailing text such as "5s" is refused because the whole value must be read. Writing !(x > 0)
  // instead of x <= 0 also refuses NaN, and the upper bound of one day refuses infinity.
  if (end == v.c_str() || *end != '\0' || !(o.time_limit > 0) ||
      o.time_limit > 86400)
    return usage_error("--time-limit takes a number of seconds above 0, not '" +
                       v + "'");
  return 0;
}

int format(const std::string& v, bool given, CheckOptions& o) {
  if (!given) return usage_error("--format needs a value");
  if (v != "table" && v != "json")
    return usage_error("--format is table or json, not '" + v + "'");
  o.json = v == "json";
  return 0;
}

int kernels(const std::string& v, bool given, CheckOptions& o) {
  // An empty list has to be refused here, since load_kernels takes an empty o.only to mean every
  // kernel.
  if (!given || v.empty())
    return usage_error("--kernels needs a list of names");
  // Assigns rather than appends, so a repeated --kernels replaces the earlier list.
  o.only = split(v, ',');
  return 0;
}

bool number(const std::string& s, std::size_t& n) {
  char* end = nullptr;
  n = std::strtoul(s.c_str(), &end, 10);
  return !s.empty() && *end == '\0';
}

// CHECK:PROCESS:KERNEL, from the parent only: no message.
int child(const std::string& v, bool given, CheckOptions& o) {
  // "3:1:0" is row 3 of the check table, process 1, kernel 0.
  const std::vector<std::string> f = split(v, ':');
  if (!given || f.size() != 3 || !number(f[0], o.child_check) ||
      !number(f[1], o.child_process) || !number(f[2], o.child_kernel))
    return 2;
  o.child = true;
  return 0;
}

// One option, or a plug-in, `a` (with its value `v`, if it takes one and one
// was given): 0, or the exit status of its refusal. `pass_on` is cleared for
// what the check process is not given again.
int take(const std::string& a, const std::string& v, bool given,
         CheckOptions& o, bool& pass_on) {
  if (a == "--builtin") {
    o.builtin = true;
    return 0;
  }
  if (a == "--agree") {
    o.agree = true;
    return 0;
  }
  if (a == "--time-limit") return time_limit(v, given, o);
  if (a == "--format") return format(v, given, o);
  if (a == "--kernels") return kernels(v, given, o);
  // Passed on like the other options, so that a child runs the same lengths as its parent.
  if (a == "--small-lengths") {  // for the tests' planted faults
    o.plan.small = true;
    return 0;
  }
  if (a == "--child") {
    pass_on = false;
    return child(v, given, o);
  }
  // A lone "-" is taken as a plug-in.
  if (a.size() > 1 && a[0] == '-') return usage_error("unknown option " + a);
  o.plugins.push_back(a);
  return 0;
}

}  // namespace

int parse(int argc, char** argv, CheckOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return -1;
    }
    if (a == "--list-checks") {  // for the tests, which count the columns
      o.list_checks = true;
      // Returns before the checks after the loop, so no plug-in is needed.
      return 0;
    }
    const bool valued = a == "--time-limit" || a == "--kernels" ||
                        a == "--format" || a == "--child";
    const bool given = valued && i + 1 < argc;
    // The next argument is consumed whatever it looks like: in "--format --builtin", "--builtin"
    // is the value and is refused as a format.
    const std::string v = given ? argv[++i] : "";
    bool pass_on = true;
    if (const int rc = take(a, v, given, o, pass_on); rc != 0) return rc;
    if (!pass_on) continue;
    o.args.push_back(a);
    // Each option that takes a value has already refused an empty one, so an empty v here means
    // there was none.
    if (!v.empty()) o.args.push_back(v);
  }
  if (o.agree && (o.builtin || o.plugins.size() != 2))
    return usage_error("--agree takes two plug-ins, PLUGIN_A PLUGIN_B");
  // True when both or neither were given: exactly one source of kernels is allowed.
  if (o.builtin == !o.plugins.empty())
    return usage_error(o.builtin ? "--builtin takes no plug-ins"
                                 : "no plug-in given");
  return 0;
}
