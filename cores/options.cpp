/*
 * Turns the command line into Options and resolves the parts that need facts known only later.
 * parse_options first tries each argument as a flag, then looks its name up in VALUE_OPTIONS and
 * hands the value to that row's parser, which stores it or fills error and returns false. Rules
 * between options are checked after the loop, so the order of arguments does not matter to them.
 * Kernel names and core counts are stored as asked: choose_kernels matches the names once
 * load_kernels has filled the list, and team_sizes needs the usable count. The usage and help
 * texts take their block names from the plan's table.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "plan.h"
#include "watchdog.h"

namespace {

// Empty items are kept: "a,,b" gives three items and an empty text gives one empty item. The
// parsers rely on this to refuse a stray comma instead of skipping it.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = list.find(',', at);
    // For the last item comma is npos, and the oversized count makes substr take the rest of the
    // text.
    items.push_back(list.substr(at, comma - at));
    if (comma == std::string::npos) return items;
    at = comma + 1;
  }
}

// A whole decimal number of at most 18 digits, or nothing.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  // The 18-digit limit keeps the sum below 10^18, which fits 64 bits, so the loop needs no
  // overflow test. Signs, spaces and points are refused as non-digits.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The plan's block names, smallest first, between `separator`s.
std::string block_names(const char* separator) {
  // Sorts pointers, so that BLOCKS keeps the plan's order, which the indices in options.blocks
  // refer to.
  std::array<const Block*, BLOCK_COUNT> blocks;
  for (std::size_t b = 0; b < BLOCK_COUNT; ++b) blocks[b] = &BLOCKS[b];
  std::sort(blocks.begin(), blocks.end(), [](const Block* a, const Block* b) {
    return a->length < b->length;
  });
  std::string names;
  for (const Block* block : blocks)
    names += (names.empty() ? "" : separator) + std::string(block->name);
  return names;
}

// Counts gather over repeated --cores options and end up ascending, each once: "4,1,4" gives 1, 4.
// Whether the machine has that many is left to team_sizes.
bool parse_cores(const std::string& value, Options& options,
                 std::string& error) {
  for (const std::string& item : split(value)) {
    if (item == "all") {
      // The number of usable cores is not known here, so a marker stands for it until team_sizes
      // replaces it.
      options.team_sizes.push_back(kAllCores);
      continue;
    }
    const auto count = whole_number(item);
    // The upper limit keeps the count well inside an int for the cast below. An empty item fails
    // here too, as whole_number gives nothing for it.
    if (!count || *count > 1 << 20) {
      error = "--cores: '" + item + "' is not a core count (a number or all)";
      return false;
    }
    if (*count == 0) {
      error = "--cores: 0 cores measure nothing";
      return false;
    }
    options.team_sizes.push_back(static_cast<int>(*count));
  }
  std::sort(options.team_sizes.begin(), options.team_sizes.end());
  options.team_sizes.erase(
      std::unique(options.team_sizes.begin(), options.team_sizes.end()),
      options.team_sizes.end());
  return true;
}

// Accepts every name, because a name may belong to a plug-in that is not loaded yet;
// choose_kernels reports an unknown one. The error parameter is there only to fit Parser.
bool parse_kernels(const std::string& value, Options& options,
                   std::string& /*error*/) {
  for (const std::string& name : split(value))
    options.kernel_names.push_back(name);
  return true;
}

// Each use adds one plug-in, and load_kernels keeps their order. A "LABEL=" in front of the path
// is stored with it, unsplit.
bool parse_plugin(const std::string& value, Options& options,
                  std::string& error) {
  if (value.empty()) {
    error = "--plugin: the file name is empty";
    return false;
  }
  options.plugins.push_back(value);
  return true;
}

bool parse_blocks(const std::string& value, Options& options,
                  std::string& error) {
  // Only the whole value selects levels; in a list such as "levels,64MB" the word is looked up as
  // a block name like any other.
  if (value == "levels") {
    options.levels = true;
    return true;
  }
  for (const std::string& name : split(value)) {
    // Names are looked up in upper case, so "16kb" finds 16KB, while the error below quotes the
    // name as typed.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::size_t b = block_index(upper);
    if (b == BLOCK_COUNT) {
      error = "--blocks: no block is '" + name +
              "' (the blocks: " + block_names(", ") + ")";
      return false;
    }
    options.blocks.push_back(b);
  }
  // Sorting the indices restores the plan's order and brings duplicates together for unique, which
  // removes only neighbours.
  std::sort(options.blocks.begin(), options.blocks.end());
  options.blocks.erase(
      std::unique(options.blocks.begin(), options.blocks.end()),
      options.blocks.end());
  return true;
}

bool parse_cell_timeout(const std::string& value, Options& options,
                        std::string& error) {
  char* end = nullptr;
  // strtod sets errno on a value out of range but does not clear it on success, so an error left
  // by an earlier call would refuse a good number.
  errno = 0;
  const double seconds = std::strtod(value.c_str(), &end);
  // An empty text needs its own test, since strtod then stops at the start, which is also the end.
  // Comparing end refuses trailing text such as "5s", and isfinite refuses "inf" and "nan", both
  // of which strtod reads.
  if (value.empty() || end != value.c_str() + value.size() || errno != 0 ||
      !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
    error = "--cell-timeout: '" + value +
            "' is not a number of seconds above 0 and at most 86400";
    return false;
  }
  options.cell_timeout = seconds;
  return true;
}

// The same checks as --cell-timeout with a lower limit. That the option was given is recorded in
// parse_options, because the stored value alone cannot tell 0.5 typed from 0.5 by default.
bool parse_seconds(const std::string& value, Options& options,
                   std::string& error) {
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(value.c_str(), &end);
  if (value.empty() || end != value.c_str() + value.size() || errno != 0 ||
      !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) {
    error = "--seconds: '" + value +
            "' is not a number of seconds above 0 and at most 3600";
    return false;
  }
  options.seconds = seconds;
  return true;
}

// SIZE: a whole number of bytes, or of K, M or G (powers of 1024).
bool parse_bytes(const std::string& value, Options& options,
                 std::string& error) {
  // A view of value, so dropping the suffix copies nothing and leaves the text whole for the error
  // message.
  std::string_view digits = value;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    // "64K" gives the unit 1024 and the digits 64, so 65536 bytes. Either case of the letter
    // works.
    switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
      case 'K':
        unit = std::uint64_t{1} << 10;
        break;
      case 'M':
        unit = std::uint64_t{1} << 20;
        break;
      case 'G':
        unit = std::uint64_t{1} << 30;
        break;
      default:
        break;
    }
    // The last character goes only if it was a unit. In "64B" it stays, and whole_number then
    // refuses the text; "K" alone leaves no digits and is refused as well.
    if (unit != 1) digits.remove_suffix(1);
  }
  // The limit is divided by the unit instead of the count being multiplied, so the test cannot
  // overflow: with G the most is 2^40 / 2^30 = 1024. Zero has to be refused because options.bytes
  // == 0 means that --bytes was not given.
  const auto count = whole_number(digits);
  // At most 1 TB a cell: 2^40 bytes.
  if (!count || *count == 0 || *count > (std::uint64_t{1} << 40) / unit) {
    error = "--bytes: '" + value +
            "' is not a size above 0 and at most 1024G (a number, or with K, "
            "M or G)";
    return false;
  }
  options.bytes = *count * unit;
  return true;
}

// Zero is refused, as a cell has to run at least once to give a figure.
bool parse_repeat(const std::string& value, Options& options,
                  std::string& error) {
  const auto count = whole_number(value);
  if (!count || *count == 0 || *count > 1000) {
    error = "--repeat: '" + value + "' is not a count from 1 to 1000";
    return false;
  }
  options.repeat = static_cast<int>(*count);
  return true;
}

// Stored as a percentage, not a fraction: "1" is 1 %. errno is not read here: a number too large
// comes back as infinity, which isfinite refuses.
bool parse_disturbed(const std::string& value, Options& options,
                     std::string& error) {
  char* end = nullptr;
  const double percent = std::strtod(value.c_str(), &end);
  if (value.empty() || end != value.c_str() + value.size() ||
      !std::isfinite(percent) || percent <= 0 || percent > 100) {
    error = "--disturbed: '" + value +
            "' is not a percentage above 0 and at most 100";
    return false;
  }
  options.disturbed_percent = percent;
  return true;
}

// Unlike --repeat, this takes 0, which means that a disturbed run is not measured again.
bool parse_retries(const std::string& value, Options& options,
                   std::string& error) {
  const auto count = whole_number(value);
  if (!count || *count > 100) {
    error = "--retries: '" + value + "' is not a count from 0 to 100";
    return false;
  }
  options.retries = static_cast<int>(*count);
  return true;
}

// The names match only in lower case. Given twice, the last one holds, as with the other options
// that store a single value.
bool parse_format(const std::string& value, Options& options,
                  std::string& error) {
  if (value == "table") {
    options.format = Format::kTable;
  } else if (value == "csv") {
    options.format = Format::kCsv;
  } else if (value == "json") {
    options.format = Format::kJson;
  } else {
    error = "--format: '" + value + "' is not table, csv or json";
    return false;
  }
  return true;
}

// Only an empty name is refused here; the file itself is not touched.
bool parse_output(const std::string& value, Options& options,
                  std::string& error) {
  if (value.empty()) {
    error = "-o: the file name is empty";
    return false;
  }
  options.output = value;
  return true;
}

using Parser = bool (*)(const std::string&, Options&, std::string&);

// A row pairs the name, as typed with its dashes, with the function that reads the value.
struct ValueOption {
  std::string_view name;
  Parser parse;
};

// A new option with a value needs a parser and a row here; parse_options finds it by exact name,
// so abbreviations are not accepted. The texts of usage_line and help_text are separate and need
// the option added too.
constexpr ValueOption VALUE_OPTIONS[] = {
    {"--cores", parse_cores},     {"--kernels", parse_kernels},
    {"--blocks", parse_blocks},   {"--seconds", parse_seconds},
    {"--bytes", parse_bytes},     {"--repeat", parse_repeat},
    {"--format", parse_format},   {"-o", parse_output},
    {"--plugin", parse_plugin},   {"--disturbed", parse_disturbed},
    {"--retries", parse_retries}, {"--cell-timeout", parse_cell_timeout},
};

// Sets the flag `arg` names, if it names one.
bool set_flag(const std::string& arg, Options& options) {
  // Points at the member to set, or is null when the argument is no flag. The whole argument is
  // compared, so "--smt=1" is not taken here and ends in parse_options as an unknown option.
  bool* const flag = arg == "--help" || arg == "-h" ? &options.help
                     : arg == "--smt"               ? &options.smt
                     : arg == "--shared"            ? &options.shared
                     : arg == "--pointer-builtins"  ? &options.pointer_builtins
                     : arg == "--allow-different"   ? &options.allow_different
                     : arg == "--cpus-as-given"     ? &options.cpus_as_given
                                                    : nullptr;
  if (flag != nullptr) *flag = true;
  return flag != nullptr;
}

}  // namespace

// Returns nullopt at the first argument that fails, with error saying why. --help does not end the
// loop, so a bad argument after it is still an error.
std::optional<Options> parse_options(const std::vector<std::string>& args,
                                     std::string& error) {
  Options options;
  bool seconds_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (set_flag(arg, options)) continue;
    // --name VALUE or --name=VALUE
    const std::size_t equals = arg.find('=');
    // Only the first '=' splits the argument, so "--plugin=L=path" keeps "L=path" as its value.
    // Without an '=' equals is npos and the name is the whole argument.
    const std::string name = arg.substr(0, equals);
    const ValueOption* option = std::find_if(
        std::begin(VALUE_OPTIONS), std::end(VALUE_OPTIONS),
        [&](const ValueOption& candidate) { return candidate.name == name; });
    if (option == std::end(VALUE_OPTIONS)) {
      error = arg.starts_with("-") ? "unknown option '" + arg + "'"
                                   : "unexpected argument '" + arg + "'";
      return std::nullopt;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, and the increment keeps the loop from
      // reading it again. "--cores --smt" therefore hands "--smt" to parse_cores, which refuses
      // it.
      value = args[++i];
    } else {
      error = name + " needs a value";
      return std::nullopt;
    }
    if (!option->parse(value, options, error)) return std::nullopt;
    if (name == "--seconds") seconds_given = true;
  }
  // Checked after the loop, so it holds in either order. Without the flag, the default seconds
  // would look like a choice.
  if (seconds_given && options.bytes != 0) {
    error = "--seconds and --bytes exclude each other";
    return std::nullopt;
  }
  // Catches a levels and a fixed list given in separate --blocks options, which parse_blocks sees
  // one at a time.
  if (options.levels && !options.blocks.empty()) {
    error = "--blocks: levels takes no fixed block beside it";
    return std::nullopt;
  }
  // With neither, the sweep takes the plan's every block. With levels the list stays empty, as
  // those sizes come from the caches.
  if (options.blocks.empty() && !options.levels)
    for (std::size_t b = 0; b < BLOCK_COUNT; ++b) options.blocks.push_back(b);
  return options;
}

bool loads_kernels(const Options& options) {
  return !options.plugins.empty() || options.pointer_builtins;
}

// The built-in descriptors go first, then the plug-ins as given on the command line. The first
// failure ends the loading with its error, and what was added before it stays in the list, so a
// caller should not use the list after false.
bool load_kernels(const Options& options, KernelList& list,
                  std::string& error) {
  if (options.pointer_builtins && !add_builtin_descriptors(list, error))
    return false;
  return std::all_of(options.plugins.begin(), options.plugins.end(),
                     [&](const std::string& plugin) {
                       // Lives for one add_plugin call, so a crash while loading is put down to
                       // this plug-in by name.
                       const GuardedCell loading(
                           "the plug-in " + plugin + " as it loaded", 0);
                       return add_plugin(list, plugin, error);
                     });
}

// With no names given, the whole list is chosen, plug-ins included. Otherwise the result follows
// the list, not the request: asking for c, a, a from a, b, c gives a, c. Must run after
// load_kernels, or plug-in names are not found. On failure chosen is left empty.
bool choose_kernels(const Options& options, const KernelList& list,
                    std::vector<ListedKernel>& chosen, std::string& error) {
  chosen.clear();
  if (options.kernel_names.empty()) {
    chosen = list.kernels;
    return true;
  }
  // The positions in the list, each once, ascending.
  std::vector<std::size_t> positions;
  for (const std::string& name : options.kernel_names) {
    const ListedKernel* kernel = find_kernel(list, name, error);
    if (kernel == nullptr) {
      // Puts the option's name in front of the message that find_kernel wrote.
      error.insert(0, "--kernels: ");
      return false;
    }
    // The subtraction gives an index only because find_kernel returns a pointer into list.kernels;
    // a pointer to a copy would break it.
    positions.push_back(static_cast<std::size_t>(kernel - list.kernels.data()));
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()),
                  positions.end());
  std::transform(positions.begin(), positions.end(), std::back_inserter(chosen),
                 [&](std::size_t k) { return list.kernels[k]; });
  return true;
}

// Kernels of one name alternate their order from repeat to repeat. With 3 repeats the first leads
// in the first and third and the second only in the second, so the lead is uneven by one; with 4
// it is two each. Returns an empty string when there is nothing to warn about, and names only the
// first group found.
std::string odd_repeat_warning(const Options& options,
                               const std::vector<ListedKernel>& kernels) {
  if (options.repeat % 2 == 0) return "";
  for (const std::vector<std::size_t>& group : name_groups(kernels)) {
    if (group.size() < 2) continue;
    return "warning: --repeat " + std::to_string(options.repeat) +
           " is odd: " + kernels[group[0]].full_name + " runs before " +
           kernels[group[1]].full_name +
           " in one repeat more than after it; an even --repeat balances them";
  }
  return "";
}

// Turns the counts asked for into the sweep's list, ascending and each once. Expects usable to be
// at least 1, since it goes into the list as it is.
std::optional<std::vector<int>> team_sizes(const Options& options, int usable,
                                           std::string& error) {
  // One core is in the list from the start, whatever was asked for, as the other counts are
  // compared with it.
  std::vector<int> sizes{1};
  if (options.team_sizes.empty()) {
    // Stops short of usable, which is then added by itself: 12 gives 1, 2, 4, 8, 12, and 8 gives
    // 1, 2, 4, 8. With usable 1 the list is 1, 1 until unique drops one.
    for (int n = 2; n < usable; n *= 2) sizes.push_back(n);
    sizes.push_back(usable);
  }
  for (const int size : options.team_sizes) {
    // This test sees kAllCores before it is replaced below, so the marker's value must not be
    // above usable.
    if (size > usable) {
      error = "--cores: " + std::to_string(size) +
              (options.smt ? " CPUs asked for, but this process may use "
                           : " cores asked for, but this process may use ") +
              std::to_string(usable);
      return std::nullopt;
    }
    sizes.push_back(size == kAllCores ? usable : size);
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

std::string block_name(const Block& block) { return block.name; }

const char* usage_line() {
  // Static, so that the text is built once, on the first call, and the pointer returned stays
  // valid after the function ends.
  static const std::string line =
      "usage: hashbench_cores [--cores LIST|all] [--kernels NAME,...] "
      "[--blocks " +
      block_names(",") +
      "|levels] [--seconds S | --bytes SIZE] "
      "[--repeat N] [--disturbed PERCENT] [--retries N] [--smt] [--shared] "
      "[--cpus-as-given] [--format table|csv|json] [-o FILE] "
      "[--plugin [LABEL=]PATH]... [--cell-timeout S] [--help]";
  return line.c_str();
}

const char* help_text() {
  // Kept in a static string for the same reason as the usage line. The raw literals print exactly
  // as laid out here, line breaks and indentation included. Only the block names are filled in;
  // the defaults and limits are typed by hand, so a change to one in the code has to be made here
  // too.
  static const std::string text =
      R"(hashbench_cores: the ten kernels of hashbench on 1, 2, 4, ... cores at once,
each thread pinned to a core of its own and reading a block of its own; the
aggregate throughput of each kernel at each block size and core count, against
one core and against the read ceiling of the same threads.

  --cores LIST     core counts, comma-separated, or all (every usable core).
                   Default: 1, 2, 4, ... doubling, then every usable core.
                   One core is always measured.
  --kernels NAMES  kernels as the report names them, comma-separated; a
                   plug-in kernel as LABEL:NAME, or by its bare NAME when no
                   other loaded kernel has it. Default: all ten and every
                   plug-in kernel. The rows follow the kernels' order (the
                   ten, then the plug-ins'), whatever the order given.
  --blocks LIST    block sizes among )" +
      block_names(",") +
      R"(.
                   Default: all four. The rows follow the plan's order
                   (64MB first), whatever the order given.
  --blocks levels  each thread's block sized from the caches instead: L1
                   half the L1d, L2 half the L2, L3 half the thread's L3
                   divided by the team's threads on it, memory four times
                   the largest L3 (at least 64 MB). An L3 block at most twice
                   the L2 block is left out, with a line that says so.
  --seconds S      each thread makes as many calls as one core makes alone in
                   S seconds (measured in a short first pass). Default: 0.5.
  --bytes SIZE     each thread moves SIZE bytes per cell instead (whole calls,
                   at least one; K, M, G are powers of 1024).
  --repeat N       run every cell N times and report the median, the minimum
                   and the maximum. Default: 1.
  --disturbed PERCENT
                   a run is disturbed, and measured again, when a thread
                   waited for its CPU or lost it to the hypervisor for more
                   than PERCENT of its time, changed CPU, or the core clock
                   after the cell differs from the clock before by more than
                   5 %. Default: 1.
  --retries N      measure a disturbed run again up to N times, keeping the
                   last (each repeat on its own; a pair's whole repeat).
                   Default: 2. A run still disturbed is marked !.
  --smt            use SMT siblings too (counts are then hardware threads).
  --shared         every thread reads one shared block instead of its own.
  --cpus-as-given  take the CPUs in the order of their cores, busy or not.
                   Without it a 200 ms sample of each CPU's time comes first,
                   and the threads take the cores that other work leaves idle
                   (no CPU over 10 % busy) before the busy ones, the idlest
                   first; the preamble says which were left out or used.
  --format F       table (default), csv or json (JSON Lines, one object a cell).
  -o FILE          write the table, CSV or JSON to FILE instead of stdout.
                   FILE is checked before the first cell and written beside
                   itself, then put in place once the sweep is done; a sweep
                   that stops part-way leaves FILE as it was and keeps its
                   complete rows in FILE.partial.
  --plugin [LABEL=]PATH
                   load the kernels of a plug-in (<hashbench/plugin.h>), named
                   LABEL:NAME (LABEL: the plug-in's name unless given); each
                   call goes through the kernel's pointer. Repeatable. A
                   refused plug-in stops the run before anything is timed.
                   Kernels of one NAME under two or more labels are measured
                   as a pair: each repeat runs the cell of every label back
                   to back, in label order and then reversed, with the first
                   label's calls (use an even --repeat; 10 for a verdict).
                   Before anything is timed, the kernels of each pair are
                   compared on 47 lengths from 0 to 64 KB at 4 seeds: a pair
                   that differs stops the run (exit 2) with a line naming it
                   and the first length and seed that differ.
  --allow-different
                   time a pair that differs anyway: a line of the table says
                   so, and its rows' pair_agrees is 0.
  --cell-timeout S a cell (or the first pass) that has not returned after S
                   seconds ends the run, as a crash does. Default: ten times
                   its estimate and at least 10 s.
  --help           this text.

GB/s is 10^9 bytes a second: threads x bytes per thread / the cell's time,
from the barrier's release until the last thread is done. The progress goes
to standard error. The estimated time and the topology head the table: in
table mode they go to standard output (to the -o file instead, and then to
standard error as well); with csv or json, to standard error. Ctrl-C stops the
sweep after the cell in progress, whose row is dropped; a cell that does not
return is ended within a second. SIGTERM stops it as Ctrl-C does. A kernel
that crashes or does not return ends the run with one line that names it,
the block and the core count; -o's rows are kept as on Ctrl-C.

Exit status: 0 done; 2 a bad argument, an -o that cannot be written or a
pair whose kernels differ (before the first cell); 1 the memory or the
threads could not be had, a write failed, or a kernel crashed or did not
return; 130 Ctrl-C; 143 SIGTERM.
)";
  return text.c_str();
}
