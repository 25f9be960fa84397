// hashbench_cores's command line.
#ifndef HASHBENCH_CORES_OPTIONS_H_
#define HASHBENCH_CORES_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format.h"
#include "kernel_list.h"
#include "plan.h"

struct Options {
  // --cores: the team sizes (threads at once) as given, ascending; kAllCores
  // stands for every usable core. Empty: the default (1, 2, 4, ... and every
  // usable core).
  std::vector<int> team_sizes;
  std::vector<std::string> kernel_names;  // --kernels, as given
  std::vector<std::string> plugins;       // --plugin PATH|LABEL=PATH, in order
  // The ten once more as plug-in kernels (builtin:NAME), each call through
  // the pointer; for measuring what the pointer costs. Not in --help.
  bool pointer_builtins = false;
  std::vector<std::size_t> blocks;  // indices into BLOCKS, in plan order
  bool levels = false;      // --blocks levels: blocks sized from the caches
  double seconds = 0.5;     // --seconds: a cell's calls take this long alone
  std::uint64_t bytes = 0;  // --bytes: bytes per thread and cell; 0: seconds
  int repeat = 1;
  // --disturbed: a run whose threads lost more than this share of their time
  // (run delay and steal), in percent, is disturbed; --retries: how many
  // times a disturbed run is measured again.
  double disturbed_percent = 1;
  int retries = 2;
  bool smt = false;
  bool shared = false;
  // --cpus-as-given: the threads take the CPUs in the order of their cores,
  // busy or not, and no load sample is taken.
  bool cpus_as_given = false;
  Format format = Format::kTable;
  std::string output;  // -o; empty: standard output
  bool help = false;
  // --allow-different: a pair whose kernels differ on the pair check is timed
  // anyway.
  bool allow_different = false;
  double cell_timeout = 0;  // --cell-timeout: a hang's limit; 0: from the plan
};

inline constexpr int kAllCores = -1;

// Reads the arguments (without the program's name). On a bad one, returns
// nothing and sets `error` to one line that names it.
std::optional<Options> parse_options(const std::vector<std::string>& args,
                                     std::string& error);

// Whether the kernels wait for a plug-in to load (--plugin or
// --pointer-builtins): the names are checked against them then, after --help.
bool loads_kernels(const Options& options);

// Appends to `list` (which holds the ten) the ten's descriptors with
// pointer_builtins, then each of options.plugins. On a refusal returns false
// with the loader's one line.
bool load_kernels(const Options& options, KernelList& list, std::string& error);

// The kernels options.kernel_names name among `list` (kernel_list.h's
// naming rule), in the list's order whatever the order given, each once; no
// names: every kernel. On an unknown or ambiguous name returns false with the
// one line that says so.
bool choose_kernels(const Options& options, const KernelList& list,
                    std::vector<ListedKernel>& chosen, std::string& error);

// The one line that warns that an odd --repeat runs the labels of a pair of
// `kernels` (name_groups) in one order once more than in the other; empty
// with an even one or no pairs.
std::string odd_repeat_warning(const Options& options,
                               const std::vector<ListedKernel>& kernels);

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
