#include "run_cores.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "agree.h"
#include "busy_cpus.h"
#include "guard.h"
#include "interrupt.h"
#include "kernel_list.h"
#include "kernels.h"
#include "levels.h"
#include "machine_check.h"
#include "machine_files.h"
#include "memory.h"
#include "options.h"
#include "output.h"
#include "output_file.h"
#include "pages.h"
#include "placement.h"
#include "sweep.h"
#include "texts.h"
#include "thread_conditions.h"
#include "topology.h"
#include "watchdog.h"

namespace {

constexpr char kProgram[] = "hashbench_cores";

int bad_argument(std::ostream& err, const std::string& why) {
  err << kProgram << ": " << why << "\n" << usage_line() << "\n";
  return 2;
}

int failure(std::ostream& err, const std::string& why, int status = 1) {
  err << kProgram << ": " << why << "\n";
  return status;
}

std::string cells_text(std::size_t cells) {
  return std::to_string(cells) + (cells == 1 ? " cell" : " cells");
}

// A sweep that stopped part-way (`why`): the -o file, if any, left as it was
// and the rows written kept beside it; the one line that says so.
int stopped(std::ostream& err, const std::string& why, std::size_t cells,
            OutputFile* file, int status) {
  if (file == nullptr || file->direct()) {
    const std::string kept =
        cells > 0 ? " (after " + cells_text(cells) + ")" : std::string();
    return failure(err, why + kept, status);
  }
  const std::string left = file->path() + " left as it was";
  if (cells == 0) return failure(err, why + "; nothing kept, " + left, status);
  std::string refused;
  if (!file->keep_partial(refused))
    return failure(err,
                   why + "; " + left + ", and the " + cells_text(cells) +
                       " done could not be kept in " + file->partial_path() +
                       ": " + refused,
                   status);
  return failure(err,
                 why + "; " + cells_text(cells) + " kept in " +
                     file->partial_path() + ", " + left,
                 status);
}

// How the sweep ended, as the user is told and the exit status: a completed
// output put in place, or what was kept of one that stopped part-way.
int ended(Ending ending, const std::string& why, std::size_t cells,
          OutputFile* file, std::ostream& out, std::ostream& err) {
  guard_disarm();  // the kernels are done: the files are this path's
  switch (ending) {
    case Ending::kDone:
      break;
    case Ending::kFailed:
      return stopped(err, why, cells, file, 1);
    case Ending::kWriteFailed:
      return stopped(
          err,
          file ? "cannot write " + file->path() + ": " + file->write_error()
               : std::string("cannot write the output"),
          cells, file, 1);
    case Ending::kInterrupted: {
      const StopAsked stop = cores_stop_asked();
      return stopped(err, stop.words, cells, file, stop.status);
    }
  }
  if (file) {
    std::string failed;
    if (!file->finish(failed))
      return failure(err, failed + "; " + file->path() + " left as it was");
    return 0;
  }
  out << std::flush;
  if (!out) return failure(err, "cannot write the output");
  return 0;
}

// Chooses the kernels among `list`, after loading the options' plug-ins into
// it with `load`: 0, or the exit status of a refused plug-in or name, whose
// line it writes.
int choose(const Options& options, bool load, KernelList& list,
           std::vector<ListedKernel>& kernels, std::ostream& err) {
  std::string why;
  // A refused plug-in: the loader's one line, before anything runs.
  if (load && !load_kernels(options, list, why)) return failure(err, why, 2);
  if (!choose_kernels(options, list, kernels, why))
    return bad_argument(err, why);
  return 0;
}

// The kernels of each pair compared, under the guard: a crash or a hang in
// the comparison is named like one in a cell, with the kernel and the case.
PairCheck guarded_pair_check(const std::vector<ListedKernel>& kernels) {
  PairCheck pairs = pair_check(
      kernels,
      [](const ListedKernel& kernel, std::size_t length, std::uint64_t seed) {
        guard_enter(kernel.full_name + " in the pair check at length " +
                        std::to_string(length) + ", seed " + seed_hex(seed),
                    1);
      });
  guard_leave();
  return pairs;
}

// The preamble's lines on the machine the sweep runs on: the readings it
// lacks, the busy CPUs and the machine check.
std::vector<std::string> machine_lines(const LoadSample& load,
                                       const std::vector<Pu>& pus,
                                       const std::vector<Pu>& order,
                                       const std::vector<int>& sizes) {
  std::vector<std::string> lines;
  if (std::string gaps = thread_conditions_gaps(); !gaps.empty())
    lines.push_back(std::move(gaps));
  const std::vector<Pu> used(
      order.begin(), order.begin() + std::min<std::ptrdiff_t>(
                                         sizes.back(), std::ssize(order)));
  const std::vector<std::string> busy = busy_lines(load, pus, order, sizes);
  const std::vector<std::string> machine =
      machine_check_lines(read_machine_files(), load, pus, used);
  lines.insert(lines.end(), busy.begin(), busy.end());
  lines.insert(lines.end(), machine.begin(), machine.end());
  return lines;
}

// The preamble heads a table (in `sink`); it goes to the progress's stream
// (`err`) too, unless the table is there already.
void print_preamble(const std::vector<std::string>& lines, bool table,
                    bool to_file, std::ostream& sink, std::ostream& err) {
  for (const std::string& line : lines) {
    if (table) sink << line << "\n";
    if (!table || to_file) err << line << "\n";
  }
  sink << std::flush;
  err << std::flush;
}

}  // namespace

int run_cores(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  std::string why;
  const std::optional<Options> options = parse_options(args, why);
  if (!options) return bad_argument(err, why);
  guard_time_limit(options->cell_timeout);
  // The one list of kernels: the ten, then what the options load. Without
  // plug-ins the names are checked with the other arguments, before --help.
  KernelList list;
  if (!add_builtins(list, why)) return failure(err, why);
  std::vector<ListedKernel> kernels;
  const bool loads = loads_kernels(*options);
  int status = loads ? 0 : choose(*options, false, list, kernels, err);
  if (status != 0) return status;
  if (options->help) {
    out << help_text() << std::flush;
    return 0;
  }
  status = loads ? choose(*options, true, list, kernels, err) : 0;
  if (status != 0) return status;
  // The kernels of each pair compute one function, or nothing is timed. The
  // comparison calls them: a crash or a hang there is named like one in a
  // cell.
  const PairCheck pairs = guarded_pair_check(kernels);
  if (!pairs.first.empty() && !options->allow_different)
    return failure(
        err, pairs.first + ": not timed (--allow-different times them anyway)",
        2);
  if (const std::string odd = odd_repeat_warning(*options, kernels);
      !odd.empty())
    err << kProgram << ": " << odd << "\n";
  const Topology topology;
  if (!topology.error().empty()) return failure(err, topology.error());
  std::vector<Pu> order = thread_order(topology.pus(), options->smt);
  const std::optional<std::vector<int>> sizes =
      team_sizes(*options, static_cast<int>(order.size()), why);
  if (!sizes) return bad_argument(err, why);
  // Other work's CPUs last: a short sample of each CPU's time first, unless
  // the CPUs are to be taken as given.
  LoadSample load;
  load.why_not = "--cpus-as-given";
  if (!options->cpus_as_given) {
    load = sample_load(kSampleMilliseconds);
    order = idle_first_order(topology.pus(), options->smt, load);
  }
  // The blocks, and with --blocks levels the lines on the levels left out.
  std::vector<SweepBlock> blocks = fixed_blocks(*options, sizes->size());
  std::vector<std::string> notes;
  if (options->levels) {
    Levels levels =
        cache_levels(cache_figures(topology), order, *sizes, page_size());
    if (!levels.error.empty()) return failure(err, levels.error);
    blocks = std::move(levels.blocks);
    notes = std::move(levels.notes);
  }
  if (!pairs.first.empty())
    notes.push_back(pairs.first + ": timed anyway (--allow-different)");

  // The output is checked and opened before any work: a bad -o is one line.
  std::unique_ptr<OutputFile> file;
  if (!options->output.empty()) {
    file = OutputFile::open(options->output, why);
    if (!file) return failure(err, why, 2);
  }
  guard_output(file.get());

  why = memory_refusal(*options, blocks, sizes->back(), memory_figure(),
                       page_size(), room_figure());
  if (!why.empty()) return failure(err, why);
  const CatchInterrupts interrupts;
  const std::size_t kernel_count = kernels.size();
  Sweep sweep(*options, std::move(kernels), topology, order, *sizes, blocks,
              err);
  sweep.set_pair_agrees(pairs.agrees);
  build_crc_tables();
  std::unique_ptr<Writer> writer;
  Ending ending = Ending::kDone;
  try {
    if (!sweep.first_pass(why)) return failure(err, why);
    // The preamble heads the table; it also goes to the progress's stream
    // unless that would show it twice.
    const bool table = options->format == Format::kTable;
    std::ostream& sink = file ? file->stream() : out;
    std::vector<std::string> lines =
        preamble_lines(*options, kernel_count, topology.pus(), order, *sizes,
                       sweep.estimate(), blocks);
    lines.insert(lines.end(), notes.begin(), notes.end());
    const std::vector<std::string> machine =
        machine_lines(load, topology.pus(), order, *sizes);
    lines.insert(lines.end(), machine.begin(), machine.end());
    print_preamble(lines, table, !options->output.empty(), sink, err);
    writer = guarded_writer(make_writer(options->format, sink), file.get());
    ending = writer->ok() ? sweep.run(*writer, why) : Ending::kWriteFailed;
  } catch (const std::system_error& e) {
    why = std::string("cannot start the threads: ") + e.what();
    ending = Ending::kFailed;
  }
  return ended(ending, why, writer ? writer->cells_written() : 0, file.get(),
               out, err);
}
