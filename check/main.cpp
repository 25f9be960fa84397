// hashbench_check: the checks every hash should pass, run on the kernels of
// plug-ins (hashbench_check PLUGIN...) or on the ten (--builtin), each check of
// each kernel in a child process. Prints a table, kernel x check, and the
// smallest case of every failure. Exit 0 when all pass, 1 when a check fails,
// 2 for bad arguments or a refused plug-in.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "checks.h"
#include "child.h"
#include "loader.h"
#include "pages.h"

namespace {

const char kUsage[] =
    "usage: hashbench_check [--time-limit S] [--kernels NAME,...] PLUGIN...\n"
    "       hashbench_check [--time-limit S] [--kernels NAME,...] --builtin\n"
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
    "Exit status: 0 all pass, 1 a check fails, 2 bad arguments or a refused "
    "plug-in.\n";

struct Options {
  std::vector<std::string> plugins;
  bool builtin = false;
  double time_limit = 60;
  std::vector<std::string> only;
  Plan plan;
  // The hidden child mode (Windows): CHECK:VARIANT:KERNEL.
  bool child = false;
  std::size_t child_check = 0, child_variant = 0, child_kernel = 0;
  std::vector<std::string> args;  // as given, for a child
};

// Returns the exit code for bad arguments, so a caller can report and leave in one statement.
int usage_error(const std::string& what) {
  std::cerr << "hashbench_check: " << what << "\n" << kUsage;
  return 2;
}

// Keeps an empty part between two separators, but a trailing separator adds none: "a,,b," gives
// "a", "" and "b", and an empty string gives no parts.
std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

// 0 on success, else the exit code.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the option's value only when there is one, so the loop's own ++i then goes on
    // to the argument after it.
    const auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      // Not an exit code: main turns a negative result into exit status 0, which keeps a call for
      // help apart from both success and an error.
      return -1;
    }
    if (a == "--builtin") {
      o.builtin = true;
    } else if (a == "--time-limit") {
      if (!value(v)) return usage_error("--time-limit needs a value");
      char* end = nullptr;
      o.time_limit = std::strtod(v.c_str(), &end);
      // No digits, trailing characters and numbers out of range are refused. Writing the test as
      // !(x > 0) also catches "nan", for which every comparison is false.
      if (end == v.c_str() || *end != '\0' || !(o.time_limit > 0) ||
          o.time_limit > 86400)
        return usage_error(
            "--time-limit takes a number of seconds above 0, not '" + v + "'");
    } else if (a == "--kernels") {
      if (!value(v) || v.empty())
        return usage_error("--kernels needs a list of names");
      o.only = split(v, ',');
    } else if (a == "--small-lengths") {  // for the tests' planted faults
      o.plan.small = true;
    } else if (a == "--child") {
      if (!value(v)) return 2;
      const std::vector<std::string> f = split(v, ':');
      if (f.size() != 3) return 2;
      o.child = true;
      o.child_check = std::stoul(f[0]);
      o.child_variant = std::stoul(f[1]);
      o.child_kernel = std::stoul(f[2]);
      // Leaving --child out of args matters because run_one puts a fresh --child in front of them
      // for each child.
      continue;  // not passed on
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else {
      o.plugins.push_back(a);
    }
    // The child must load and select the same kernels in the same order as its parent, since it is
    // told its kernel by index. v is new in each round, so it is non-empty only when this option
    // took a value.
    o.args.push_back(a);
    if (!v.empty() && a != "--help") o.args.push_back(v);
  }
  // True when both were given or neither was, so exactly one source of kernels remains.
  if (o.builtin == !o.plugins.empty())
    return usage_error(o.builtin ? "--builtin takes no plug-ins"
                                 : "no plug-in given");
  return 0;
}

// Narrows kernels to the wanted ones, in the order of the list, so a name given twice is kept
// twice. An empty list keeps all. On an error kernels stays as it was.
bool select(std::vector<LoadedKernel>& kernels,
            const std::vector<std::string>& only, std::string& error) {
  if (only.empty()) return true;
  std::vector<LoadedKernel> chosen;
  for (const std::string& want : only) {
    std::vector<const LoadedKernel*> hits;
    for (const LoadedKernel& k : kernels)
      if (k.full_name == want) hits.push_back(&k);
    // The short name is tried only when no full name matches, so a full name is never ambiguous
    // with another kernel's short name.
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
  // Replaced only now, because hits points into the old vector during the loop.
  kernels = chosen;
  return true;
}

// kNotJudged also serves judge as the state before any result line has been read; in the table it
// marks checks skipped after one that stops the kernel.
enum class Verdict { kPass, kFail, kNotJudged, kNotApplicable };

struct Cell {
  Verdict verdict = Verdict::kNotJudged;
  std::string text;  // the failure
  std::size_t chance = 0;
  bool stops = false;  // a crash, a time-out, a nondeterministic result
};

std::uint64_t hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

// Writes the distance with its sign, choosing the order of the subtraction so that the unsigned
// values can't wrap: 0x1010 against 0x1000 gives "+16", 0xFFF gives "-1".
std::string relative(std::uint64_t address, std::uint64_t base) {
  if (address >= base) return "+" + std::to_string(address - base);
  return "-" + std::to_string(base - address);
}

// Reads a child's lines into its verdict.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
Cell judge(Check check, const ChildRun& run, double limit,
           std::vector<std::string>* fps) {
  Cell cell;
  // Follows the "at" lines, so that a child that ends without a result can still be placed at the
  // last length it announced.
  std::string last_length = "?";
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("at ", 0) == 0) {
      last_length = line.substr(3);
    } else if (line.rfind("fp ", 0) == 0) {
      if (fps != nullptr) fps->push_back(line);
    } else if (line.rfind("pass ", 0) == 0) {
      cell.verdict = Verdict::kPass;
      cell.chance = std::stoul(line.substr(5));
    } else if (line.rfind("fail ", 0) == 0) {
      cell.verdict = Verdict::kFail;
      cell.text = line.substr(5);
      cell.stops = check == Check::kDeterminism;
    } else if (line.rfind("crash ", 0) == 0) {
      std::vector<std::string> f = split(line.substr(6), ' ');
      // An incomplete crash line is not decoded; the code after the loop then judges by how the
      // process ended.
      if (f.size() != 8) break;
      const std::uint64_t code = hex(f[0]), address = hex(f[1]),
                          length = hex(f[2]), offset = hex(f[3]),
                          extra = hex(f[4]), start = hex(f[5]), lo = hex(f[6]),
                          hi = hex(f[7]);
      const std::uint64_t page = page_size();
      const std::uint64_t end = start + length;
      std::string where = "at length " + std::to_string(length);
      if (offset != 0) where += ", offset " + std::to_string(offset);
      const std::string rel = "start" + relative(address, start) + " (end" +
                              relative(address, end) + ")";
      // Tells the fault that the check sets out to provoke from any other crash. Each branch below
      // sets it from the faulting address, and the text it builds is kept only if this turns true.
      bool finding = false;
      if (check == Check::kReadBounds) {
        // A hit is within one page below lo or one page from hi on. Adding the page to address,
        // not taking it from lo, avoids a wrap for a small lo. With lo 0x10000 and 4096-byte
        // pages, 0xF000 to 0xFFFF count as below, and 0xEFFF does not.
        finding = (address < lo && address + page >= lo) ||
                  (address >= hi && address < hi + page);
        where += extra == 0 ? ", input ending at a no-access page"
                            : ", input starting after a no-access page";
        cell.text = where + ": " + crash_name(code);
        cell.text += " reading ";
        cell.text += rel;
      } else if (check == Check::kWriteBounds) {
        // Just the page from hi on counts here. The offset shown is from lo, so with hi at lo +
        // 16, a write to the first byte past the end reads "out+16".
        finding = address >= hi && address < hi + page;
        cell.text = where + ": " + crash_name(code) + " writing out+" +
                    std::to_string(address - lo);
      } else if (check == Check::kInputUntouched) {
        // Here the fault must lie inside [lo, hi), the reverse of the two bounds checks.
        finding = address >= lo && address < hi;
        cell.text = where + ": " + crash_name(code);
        cell.text += " writing its input at ";
        cell.text += rel;
      }
      // A crash elsewhere replaces the text and stops the kernel's remaining checks, while an
      // expected fault fails its own check and lets the others run. A zero address is left out of
      // the message.
      if (!finding) {
        cell.text = where + ": crashed (" + crash_name(code) + ")";
        if (address != 0)
          cell.text += ", address start" + relative(address, start) + " (end" +
                       relative(address, end) + ")";
        cell.stops = true;
      }
      cell.verdict = Verdict::kFail;
      // A decoded crash settles the verdict at once, so neither later lines nor the exit status or
      // a time-out can change it.
      return cell;
    }
  }
  // A time-out overrides a pass or fail line that was already read.
  if (run.timed_out) {
    std::ostringstream s;
    s << "at length " << last_length << ": did not finish within " << limit
      << " s";
    cell = {Verdict::kFail, s.str(), 0, true};
  } else if (cell.text.empty() && cell.verdict != Verdict::kPass) {
    cell = {Verdict::kFail,
            "at length " + last_length + ": the check's process ended (" +
                (run.exited ? "exit status " : "") +
                std::to_string(run.status) + ")",
            0, true};
    if (!run.exited)
      cell.text = "at length " + last_length + ": crashed (" +
                  crash_name(static_cast<std::uint64_t>(run.status)) + ")";
  }
  return cell;
}

Cell run_one(const Options& o, const LoadedKernel& k, std::size_t index,
             Check check) {
  // Runs one check in its own process and judges the output. Determinism takes two processes,
  // variants 0 and 1, whose "fp" lines are then compared; other checks use variant 0 alone.
  std::vector<std::string> fps[2];
  Cell cells[2];
  const int variants = check == Check::kDeterminism ? 2 : 1;
  for (int v = 0; v < variants; ++v) {
    // For check 2, variant 1 and kernel 0 the arguments begin with --child 2:1:0, then the
    // parent's own follow. run_child gets these as well as the same check as a direct call.
    std::vector<std::string> args = {
        "--child", std::to_string(static_cast<int>(check)) + ":" +
                       std::to_string(v) + ":" + std::to_string(index)};
    args.insert(args.end(), o.args.begin(), o.args.end());
    const ChildRun run = run_child(
        args, [&] { return run_check(check, k.kernel, v, o.plan); },
        o.time_limit);
    cells[v] = judge(check, run, o.time_limit, &fps[v]);
    if (cells[v].verdict != Verdict::kPass) return cells[v];
  }
  if (variants == 2) {
    // Compares line by line as far as both lists go and reports the first difference. The second
    // word of an "fp" line is its length.
    for (std::size_t i = 0; i < std::min(fps[0].size(), fps[1].size()); ++i)
      if (fps[0][i] != fps[1][i]) {
        const std::string length = split(fps[0][i], ' ')[1];
        return {Verdict::kFail,
                "at length " + length +
                    ", a second process, with the input at another page "
                    "offset, gave another result",
                0, true};
      }
  }
  // Just the first process's chance count is kept, so determinism isn't counted twice.
  return cells[0];
}

// The kernel index refers to the list after select, as in the parent. Both indices come from the
// command line, so they are checked before use.
int child_main(const Options& o, const std::vector<LoadedKernel>& kernels) {
  if (o.child_kernel >= kernels.size() || o.child_check >= kCheckCount)
    return 2;
  // Must come before run_check, so that a fault in the kernel finds the handler in place.
  install_crash_handler();
  return run_check(static_cast<Check>(o.child_check),
                   kernels[o.child_kernel].kernel,
                   static_cast<int>(o.child_variant), o.plan);
}

// Never shortens: a longer string is returned whole and pushes the rest of its row to the right.
std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int main(int argc, char** argv) {
  Options o;
  if (const int rc = parse(argc, argv, o); rc != 0) return rc < 0 ? 0 : rc;
  std::vector<LoadedKernel> kernels;
  std::string error;
  if (o.builtin) {
    if (!add_builtin_kernels(kernels, error)) {
      std::cerr << "hashbench_check: " << error << "\n";
      return 2;
    }
  }
  // Plug-ins load in the order given, and the first refusal ends the loading with its reason in
  // error.
  if (!std::all_of(o.plugins.begin(), o.plugins.end(),
                   [&](const std::string& p) {
                     return load_plugin(p, kernels, error);
                   })) {
    std::cerr << "hashbench_check: " << error << "\n";
    return 2;
  }
  if (!select(kernels, o.only, error)) {
    std::cerr << "hashbench_check: " << error << "\n";
    return 2;
  }
  // Must follow select, for the index to fit, and precede the table, whose text would otherwise
  // mix with the child's result lines.
  if (o.child) return child_main(o, kernels);

  std::size_t width = 6;
  for (const LoadedKernel& k : kernels)
    width = std::max(width, k.full_name.size());
  std::vector<std::size_t> widths;
  std::cout << pad("kernel", width);
  for (std::size_t c = 0; c < kCheckCount; ++c) {
    const std::string name = check_name(static_cast<Check>(c));
    // Ten is the length of "not judged", the longest verdict, so the columns stay aligned under
    // short check names.
    widths.push_back(std::max<std::size_t>(name.size(), 10));
    std::cout << "  " << pad(name, widths.back());
  }
  std::cout << "  chance\n" << std::flush;

  std::vector<std::string> failures;
  // Counts kernels, while failures holds one entry per failed check: of ten kernels, one that
  // fails two checks leaves "9 of 10".
  std::size_t failing = 0;
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    const LoadedKernel& k = kernels[i];
    std::cout << pad(k.full_name, width);
    bool stopped = false, failed = false;
    std::size_t chance = 0;
    for (std::size_t c = 0; c < kCheckCount; ++c) {
      const Check check = static_cast<Check>(c);
      Cell cell;
      // Asked before stopped, so a check that doesn't apply still shows "n/a" after a crash, and
      // not "not judged".
      if (!applies(check, k.kernel)) {
        cell.verdict = Verdict::kNotApplicable;
      } else if (!stopped) {
        cell = run_one(o, k, i, check);
        stopped = cell.stops;
      }
      const char* shown = cell.verdict == Verdict::kPass   ? "pass"
                          : cell.verdict == Verdict::kFail ? "FAIL"
                          : cell.verdict == Verdict::kNotApplicable
                              ? "n/a"
                              : "not judged";
      // Flushed per cell, since the next check may run for as long as the time limit.
      std::cout << "  " << pad(shown, widths[c]) << std::flush;
      chance += cell.chance;
      if (cell.verdict == Verdict::kFail) {
        failed = true;
        failures.push_back(k.full_name + ", " + check_name(check) + ": " +
                           cell.text);
      }
    }
    failing += failed ? 1 : 0;
    std::cout << "  " << chance << "\n" << std::flush;
  }
  std::cout << "\n";
  if (!failures.empty()) {
    std::cout << "Failures, the smallest case of each:\n";
    for (const std::string& f : failures) std::cout << "  " << f << "\n";
    std::cout << "\n";
  }
  std::cout << kernels.size() - failing << " of " << kernels.size()
            << " kernels pass every check that applies to them.\n";
  return failures.empty() ? 0 : 1;
}
