/*
 * Turns figures the caller already has into finished text, keeping no state between calls and
 * printing nothing itself. The memory check rounds block sizes up to whole pages, takes the
 * largest, tests it against both the available memory and the process's own limits, and words a
 * refusal around the tighter of the two; an empty string means the sweep may go ahead. The
 * preamble counts cells, packages and L3 domains from the lists it is given, and the progress line
 * words a remaining time such as seconds_left works out from the pace so far.
 */
#include "texts.h"

#include <algorithm>
#include <set>
#include <utility>

#include "kernels.h"
#include "machine_limits.h"
#include "output.h"
#include "placement.h"

namespace {

constexpr char kProgram[] = "hashbench_cores";

std::string megabytes(std::uint64_t bytes) {
  // The shift divides by 1048576 and rounds down, so anything under one such unit prints as "0
  // MB".
  return std::to_string(bytes >> 20) + " MB";
}

// `text` has to return a std::string: the separator is a plain character pointer, and adding two
// of those does not compile.
template <class Item, class Text>
std::string joined(const std::vector<Item>& items, Text text) {
  std::string list;
  for (const Item& item : items) list += (list.empty() ? "" : ",") + text(item);
  return list;
}

}  // namespace

std::size_t block_pages(std::uint64_t length, std::size_t page) {
  // Adding page - 1 before the division rounds up: 5000 bytes with 4096-byte pages give 9095 /
  // 4096 = 2 pages, 8192 bytes. An exact multiple stays as it is and 0 stays 0; `page` must not be
  // 0.
  return static_cast<std::size_t>((length + page - 1) / page * page);
}

std::string memory_refusal(const Options& options, int most_threads,
                           std::uint64_t available, std::size_t page,
                           const ProcessRoom& room) {
  return memory_refusal(options, fixed_blocks(options, 1), most_threads,
                        available, page, room);
}

namespace {

// The largest of the sweep's blocks in whole pages, and its name (null when
// the sweep has none).
std::pair<std::uint64_t, const char*> largest_block(
    const std::vector<SweepBlock>& sweep_blocks, std::size_t page) {
  std::uint64_t largest = 0;
  const char* name = nullptr;
  for (const SweepBlock& block : sweep_blocks) {
    for (const std::uint32_t bytes : block.bytes) {
      // Widened to 64 bits before the addition, so that a size close to the 32-bit limit cannot
      // wrap while it is rounded up.
      const std::uint64_t pages =
          (std::uint64_t{bytes} + page - 1) / page * page;
      // Strictly greater, so the first of equal blocks gives its name and a size of 0 is never
      // picked. A sweep of nothing but zeros therefore leaves the name null.
      if (pages > largest) {
        largest = pages;
        name = block.name;
      }
    }
  }
  return {largest, name};
}

// Who needs the memory: "one shared 64MB block (and 4 threads) need(s)", or
// "4 cores with a 64MB block each need".
std::string who_needs(const Options& options, std::uint64_t most,
                      const std::string& name, bool with_threads) {
  // The shared block is one however many threads read it, so the threads are named only when their
  // stacks are part of the figure. Each branch ends in a space because the caller appends the
  // amount.
  if (options.shared)
    return "one shared " + name + " block " +
           (with_threads ? "and " + std::to_string(most) +
                               (most == 1 ? " thread need " : " threads need ")
                         : std::string("needs "));
  return std::to_string(most) +
         (most == 1 ? " core with a " + name + " block needs "
                    : " cores with a " + name + " block each need ");
}

}  // namespace

// With 4 threads, 64 MB blocks, 8 MB per thread, 200 MB available and 210 MB left by the limits,
// both checks fail: 256 > 200 and 256 + 32 > 210. Memory would fit 200 / 64 = 3 cores and the
// limits 210 / 72 = 2, so the line speaks of the limits, 288 MB needed, and says that 2 cores
// would fit.
std::string memory_refusal(const Options& options,
                           const std::vector<SweepBlock>& sweep_blocks,
                           int most_threads, std::uint64_t available,
                           std::size_t page, const ProcessRoom& room) {
  const auto [largest, biggest] = largest_block(sweep_blocks, page);
  // No name means no block of any size, so nothing can be refused. Past this point `largest` is
  // above 0, which the divisions below rely on.
  if (biggest == nullptr) return "";
  const auto most = static_cast<std::uint64_t>(most_threads);
  const std::uint64_t blocks = options.shared ? 1 : most;
  // What the memory holds, and what the process's limits count: the blocks
  // and what every thread takes besides.
  const std::uint64_t stack = room.per_thread;
  // Needing exactly what is there still passes, here and in the next check.
  const bool memory_short = blocks * largest > available;
  const bool room_short = blocks * largest + most * stack > room.left;
  if (!memory_short && !room_short) return "";
  // How many threads `bytes` can hold at `stack_of` bytes each besides the blocks. `largest` is
  // copied by an init-capture because not every compiler lets a lambda capture a structured
  // binding by name.
  const auto threads_in = [&, largest = largest](std::uint64_t bytes,
                                                 std::uint64_t stack_of) {
    if (!options.shared) return bytes / (largest + stack_of);
    // The shared block is paid for once, before any thread: with 90 MB left, a 64 MB block and 8
    // MB per thread, (90 - 64) / 8 = 3 threads fit. This test also keeps the unsigned subtraction
    // below from wrapping.
    if (bytes < largest) return std::uint64_t{0};
    // Without a cost per thread the block alone decides, and the division by 0 is avoided.
    return stack_of == 0 ? most : std::min(most, (bytes - largest) / stack_of);
  };
  // A check that passed sets no bound below the full team, so `most` stands in for it and the
  // other check decides.
  const std::uint64_t fit_memory =
      memory_short ? threads_in(available, 0) : most;
  const std::uint64_t fit_room =
      room_short ? threads_in(room.left, stack) : most;
  // When both fall short the one that fits fewer threads is reported; a tie goes to the process's
  // limits.
  const bool by_room = room_short && fit_room <= fit_memory;
  const std::uint64_t fit = by_room ? fit_room : fit_memory;
  const std::string name = biggest;
  const std::string would_fit =
      fit == 0 ? std::string("not even 1 core would fit")
               : std::to_string(fit) + (fit == 1 ? " core" : " cores") +
                     " would fit";
  if (by_room)
    return who_needs(options, most, name, true) +
           megabytes(blocks * largest + most * stack) +
           " of address space with the threads' stacks and heaps, but the "
           "process's limits leave " +
           megabytes(room.left) + ": " + would_fit;
  // No count of cores follows here: the one block is itself larger than the available memory, so a
  // smaller team would not help.
  if (options.shared)
    return who_needs(options, most, name, false) + megabytes(largest) +
           ", but " + megabytes(available) + " of memory is available";
  return who_needs(options, most, name, false) + megabytes(blocks * largest) +
         ", but " + megabytes(available) +
         " of memory is available: " + would_fit;
}

std::vector<std::string> preamble_lines(const Options& options,
                                        std::size_t kernel_count,
                                        const std::vector<Pu>& pus,
                                        const std::vector<Pu>& order,
                                        const std::vector<int>& team_sizes,
                                        double estimate_seconds,
                                        const std::vector<SweepBlock>& given) {
  const std::vector<SweepBlock> blocks_of_sweep =
      given.empty() ? fixed_blocks(options, team_sizes.size()) : given;
  std::set<int> packages;
  // Keyed by package and L3 together, because a PU without an L3 carries -1: two packages without
  // one still count as two domains.
  std::set<std::pair<int, int>> domains;
  for (const Pu& pu : pus) {
    packages.insert(pu.package);
    domains.insert({pu.package, pu.l3});
  }
  const std::string sizes =
      joined(team_sizes, [](int size) { return std::to_string(size); });
  const std::string cpus =
      joined(order, [](const Pu& pu) { return std::to_string(pu.cpu); });
  const std::string blocks =
      joined(blocks_of_sweep,
             [](const SweepBlock& block) { return std::string(block.name); });
  // A size of 0 marks a cell that is not run. With 3 kernels, a block of sizes 16384, 0 and 16384
  // adds 3 x 2 = 6 cells.
  std::size_t cells = 0;
  for (const SweepBlock& block : blocks_of_sweep)
    cells +=
        kernel_count * static_cast<std::size_t>(std::count_if(
                           block.bytes.begin(), block.bytes.end(),
                           [](std::uint32_t bytes) { return bytes != 0; }));
  std::vector<std::string> lines;
  // A byte count in the options takes precedence over the seconds. The seconds are cut to five
  // characters, not rounded: 0.25 becomes "0.250000" and prints as "0.250".
  lines.push_back(
      std::string(kProgram) + ": " + std::to_string(kernel_count) +
      (kernel_count == 1 ? " kernel" : " kernels") + " x blocks " + blocks +
      " x " + (options.smt ? "threads " : "cores ") + sizes + " (" +
      std::to_string(cells) + " cells; " +
      (options.shared ? "one block shared by every thread"
                      : "each thread its own block") +
      "; " +
      (options.bytes != 0
           ? std::to_string(options.bytes) + " bytes per thread and cell"
           : "per cell, the calls one core makes alone in " +
                 std::to_string(options.seconds).substr(0, 5) + " s") +
      (options.repeat > 1
           ? "; each cell " + std::to_string(options.repeat) + " times"
           : std::string()) +
      ")");
  lines.push_back(
      "Topology: " + std::to_string(pus.size()) +
      " CPUs this process may use, " + std::to_string(physical_cores(pus)) +
      " cores, " + std::to_string(packages.size()) +
      (packages.size() == 1 ? " package, " : " packages, ") +
      std::to_string(domains.size()) +
      (domains.size() == 1 ? " L3 domain" : " L3 domains") + "; threads take " +
      (options.smt ? "every CPU, SMT siblings last"
                   : "one CPU per core, SMT siblings left out") +
      ", in the order " + cpus);
  lines.push_back(std::string("Read ceiling: ") + widest_read_name() +
                  " loads, on the same threads and blocks");
  lines.push_back("Estimated time: about " + duration_text(estimate_seconds) +
                  " (from one core alone; cells bound by a shared cache or "
                  "memory take longer on many cores)");
  return lines;
}

double seconds_left(double estimate, double estimate_done, double elapsed) {
  // Of 100 estimated seconds, 25 done in 50 real ones leave 75 x 50 / 25 = 150. The clamp keeps
  // the result from going negative if the finished cells' estimates add up to more than the whole,
  // and the test on `estimate_done` avoids dividing by 0.
  return estimate_done > 0
             ? std::max(0.0, estimate - estimate_done) * elapsed / estimate_done
             : estimate;
}

std::string progress_line(std::size_t done, std::size_t cells,
                          const std::string& block, int threads,
                          const std::string& kernel, double left) {
  return "cell " + std::to_string(done) + " of " + std::to_string(cells) +
         " (" + block + ", " + std::to_string(threads) +
         (threads == 1 ? " thread, " : " threads, ") + kernel + "): about " +
         duration_text(left) + " left";
}
