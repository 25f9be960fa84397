// What hashbench_cores tells the user besides its figures: the preamble that
// heads a run, the reason it refuses a sweep whose blocks do not fit in
// memory, and the progress line after each cell. Kept apart from the sweep so
// that each text can be read, and tested, whole.
#ifndef HASHBENCH_CORES_TEXTS_H_
#define HASHBENCH_CORES_TEXTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "levels.h"
#include "memory.h"
#include "options.h"
#include "plan.h"
#include "topology.h"

// A block's length rounded up to whole pages of `page` bytes: each block has
// pages of its own.
std::size_t block_pages(std::uint64_t length, std::size_t page);

// Empty if the largest of options.blocks, on each of `most_threads` threads
// (one block with --shared), fits in `available` bytes, and the blocks with
// the threads' stacks fit in what the process's limits leave (`room`); else
// the one line that says why not, and how many threads would fit.
std::string memory_refusal(const Options& options, int most_threads,
                           std::uint64_t available, std::size_t page,
                           const ProcessRoom& room = {});
// The same for the sweep's `blocks`: the largest of them at any size.
std::string memory_refusal(const Options& options,
                           const std::vector<SweepBlock>& blocks,
                           int most_threads, std::uint64_t available,
                           std::size_t page, const ProcessRoom& room = {});

// The lines that head a run: what it measures (`kernel_count` kernels), the
// topology (`pus`, the threads' `order`), the read ceiling's loads and the
// estimated time; the sweep's blocks as `given`, the plan's of options.blocks
// if none are.
std::vector<std::string> preamble_lines(
    const Options& options, std::size_t kernel_count,
    const std::vector<Pu>& pus, const std::vector<Pu>& order,
    const std::vector<int>& team_sizes, double estimate_seconds,
    const std::vector<SweepBlock>& given = {});

// What is left of the sweep, in seconds: the estimate less what is done, at
// the pace so far (`elapsed` real seconds for `estimate_done` estimated
// ones); the whole estimate before any cell is done.
double seconds_left(double estimate, double estimate_done, double elapsed);

// "cell 3 of 8 (16KB, 2 threads, XXH_256): about 5 s left"
std::string progress_line(std::size_t done, std::size_t cells,
                          const std::string& block, int threads,
                          const std::string& kernel, double left);

#endif  // HASHBENCH_CORES_TEXTS_H_
