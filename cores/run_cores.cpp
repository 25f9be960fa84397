#include "run_cores.h"

#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "kernels.h"
#include "memory.h"
#include "options.h"
#include "output.h"
#include "placement.h"
#include "sweep.h"
#include "texts.h"
#include "topology.h"

namespace {

constexpr char kProgram[] = "hashbench_cores";

int bad_argument(std::ostream& err, const std::string& why) {
  err << kProgram << ": " << why << "\n" << usage_line() << "\n";
  return 2;
}

int failure(std::ostream& err, const std::string& why) {
  err << kProgram << ": " << why << "\n";
  return 1;
}

}  // namespace

int run_cores(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  std::string why;
  std::optional<Options> options = parse_options(args, why);
  if (!options) return bad_argument(err, why);
  if (options->help) {
    out << help_text() << std::flush;
    return 0;
  }
  // A refused plug-in: the loader's one line, before anything runs.
  if (!options->plugins.empty() || options->pointer_builtins) {
    if (!load_plugins(*options, why)) {
      err << kProgram << ": " << why << "\n";
      return 2;
    }
    if (!choose_kernels(*options, why)) return bad_argument(err, why);
  }
  const Topology topology;
  if (!topology.error().empty()) return failure(err, topology.error());
  std::vector<Pu> order = thread_order(topology.pus(), options->smt);
  const std::optional<std::vector<int>> sizes =
      team_sizes(*options, static_cast<int>(order.size()), why);
  if (!sizes) return bad_argument(err, why);

  std::ofstream file;
  if (!options->output.empty()) {
    file.open(options->output);
    if (!file) return bad_argument(err, "-o: cannot write " + options->output);
  }
  std::ostream& sink = options->output.empty() ? out : file;

  why = memory_refusal(*options, sizes->back(), memory_figure(), page_bytes());
  if (!why.empty()) return failure(err, why);
  Sweep sweep(*options, topology, order, *sizes, err);
  build_crc_tables();
  try {
    if (!sweep.first_pass(why)) return failure(err, why);
    // The preamble heads the table; it also goes to the progress's stream
    // unless that would show it twice.
    const bool table = options->format == Format::kTable;
    for (const std::string& line : preamble_lines(
             *options, topology.pus(), order, *sizes, sweep.estimate())) {
      if (table) sink << line << "\n";
      if (!table || !options->output.empty()) err << line << "\n";
    }
    sink << std::flush;
    err << std::flush;
    const std::unique_ptr<Writer> writer = make_writer(options->format, sink);
    if (!sweep.run(*writer, why)) return failure(err, why);
  } catch (const std::system_error& e) {
    return failure(err, std::string("cannot start the threads: ") + e.what());
  }
  sink << std::flush;
  if (!sink) return failure(err, "cannot write the output");
  return 0;
}
