// hashbench_cores's command line.
#ifndef HASHBENCH_CORES_OPTIONS_H_
#define HASHBENCH_CORES_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loader.h"
#include "plan.h"

enum class Format { kTable, kCsv, kJson };

struct Options {
  // --cores: the team sizes (threads at once) as given, ascending; kAllCores
  // stands for every usable core. Empty: the default (1, 2, 4, ... and every
  // usable core).
  std::vector<int> team_sizes;
  // The chosen kernels, ascending: below KERNEL_COUNT an index into KERNELS;
  // from it on, plugin_kernels[k - KERNEL_COUNT]. choose_kernels fills it.
  std::vector<std::size_t> kernels;
  std::vector<std::string> kernel_names;  // --kernels, as given
  std::vector<std::string> plugins;       // --plugin PATH|LABEL=PATH, in order
  // The ten once more as plug-in kernels (builtin:NAME), each call through
  // the pointer; for measuring what the pointer costs. Not in --help.
  bool pointer_builtins = false;
  std::vector<LoadedKernel> plugin_kernels;  // load_plugins fills it
  std::vector<std::size_t> blocks;  // indices into BLOCKS, in plan order
  bool levels = false;      // --blocks levels: blocks sized from the caches
  double seconds = 0.5;     // --seconds: a cell's calls take this long alone
  std::uint64_t bytes = 0;  // --bytes: bytes per thread and cell; 0: seconds
  int repeat = 1;
  bool smt = false;
  bool shared = false;
  Format format = Format::kTable;
  std::string output;  // -o; empty: standard output
  bool help = false;
};

inline constexpr int kAllCores = -1;

// Reads the arguments (without the program's name). On a bad one, returns
// nothing and sets `error` to one line that names it.
std::optional<Options> parse_options(const std::vector<std::string>& args,
                                     std::string& error);

// Loads options.plugins (and, with pointer_builtins, the ten's descriptors)
// into plugin_kernels. On a refusal returns false with the loader's one line.
bool load_plugins(Options& options, std::string& error);

// Resolves options.kernel_names into options.kernels among the built-ins and
// plugin_kernels: a built-in's name, LABEL:NAME, or a plug-in kernel's bare
// NAME when exactly one loaded kernel has it. No names: every kernel.
// parse_options does it itself when no --plugin is given.
bool choose_kernels(Options& options, std::string& error);

// Kernel k of options.kernels' numbering: its name as the outputs write it,
// and the plug-in kernel behind it (null for a built-in).
std::string kernel_label(const Options& options, std::size_t k);
const LoadedKernel* plugin_kernel(const Options& options, std::size_t k);

// The chosen kernels as they are measured, by their positions in
// options.kernels: the plug-in kernels that share a NAME under different
// labels form a group (a pair, for two labels), in label order, the first
// label the baseline; every other kernel is a group of its own. The groups
// come in the order of their first kernels.
std::vector<std::vector<std::size_t>> kernel_groups(const Options& options);

// The one line that warns that an odd --repeat runs the labels of a pair in
// one order once more than in the other; empty with an even one or no pairs.
std::string odd_repeat_warning(const Options& options);

// The team sizes a sweep measures when `usable` cores (PUs with --smt) may be
// used: the given ones, or the default, and 1 always. Nothing, with `error`
// set, if a size is more than usable.
std::optional<std::vector<int>> team_sizes(const Options& options, int usable,
                                           std::string& error);

// A block's name, as --blocks and the outputs write it: "16KB" ... "64MB".
std::string block_name(const Block& block);

// The one-line usage, and the whole --help text.
const char* usage_line();
const char* help_text();

#endif  // HASHBENCH_CORES_OPTIONS_H_
