// The blocks of a sweep: the plan's fixed ones, or, with --blocks levels,
// each thread's block sized from the caches the topology reports. A block may
// be of another size at each core count (an L3 shared by more threads leaves
// each of them less), and may be left out at some counts. The sizes are a
// pure function of the caches and of where the threads run, so that a test
// can hand it any machine.
#ifndef HASHBENCH_CORES_LEVELS_H_
#define HASHBENCH_CORES_LEVELS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "topology.h"

// One block of a sweep: its name as the rows give it, and each thread's bytes
// at each of the sweep's team sizes, in their order; 0 leaves that size out.
struct SweepBlock {
  const char* name;  // "64MB" ... "16KB"; "memory", "L3", "L2", "L1"
  std::vector<std::uint32_t> bytes;
};

// Every level block is a multiple of this: of the widest read loop's round
// (256 bytes, limits/machine_limits.h) and of what every kernel reads at once.
inline constexpr std::uint32_t kLevelRound = 256;

// The memory block: four times the largest L3 instance (the largest L2 where
// there is no L3), at least 64 MB, under 4 GB, in whole pages.
inline constexpr std::uint64_t kLeastMemoryBlock = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMemoryBlockBelow = std::uint64_t{4} << 30;

struct Levels {
  std::vector<SweepBlock> blocks;  // memory, L3, L2, L1: the largest first
  std::vector<std::string> notes;  // one line for each level or row left out
  std::string error;  // no cache sizes at all: the one line that says so
};

// The blocks from the caches: a team of n threads runs on order[0..n). At
// each of `team_sizes`, L1 is half of the L1d, L2 half of the L2 and L3 half
// of the L3 instance, each divided by the team's threads on that instance
// (an L2 shared by a cluster, SMT siblings sharing an L1d), the smallest over
// the team's threads, rounded down to kLevelRound. An L3 row that would be at
// most twice the L2 block is left out, with a note. A level no CPU reports
// is left out, with a note.
Levels cache_levels(const std::vector<PuCaches>& caches,
                    const std::vector<Pu>& order,
                    const std::vector<int>& team_sizes, std::size_t page);

// The plan's blocks of options.blocks, each at every one of `team_count`
// sizes.
std::vector<SweepBlock> fixed_blocks(const Options& options,
                                     std::size_t team_count);

// The caches the sweep sizes its blocks from and writes in its rows: the
// topology's (Topology::caches), through a pointer that a test may point at
// figures of its own.
extern std::vector<PuCaches> (*cache_figures)(const Topology& topology);

// The caches above CPU `cpu`; none if `caches` lacks it.
PuCaches caches_of(const std::vector<PuCaches>& caches, int cpu);

#endif  // HASHBENCH_CORES_LEVELS_H_
