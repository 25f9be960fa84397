/*
 * Turns either the chosen plan blocks or the reported caches into a sweep's blocks, each with one
 * byte count per team size. For cache sizing, the largest L3 or L2 sets the memory block, share
 * works out the other levels for each team, and levels that are zero at every size are dropped
 * last. Position s of a byte list belongs to team_sizes[s], so a size left out stays as a 0 and
 * the list keeps its length.
 */
#include "levels.h"

#include <algorithm>
#include <limits>
#include <map>

#include "plan.h"

namespace {

// "48 KB", "32 MB", or bytes where neither is whole.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKB = 1024, kMB = kKB * kKB;
  if (bytes >= kMB && bytes % kMB == 0)
    return std::to_string(bytes / kMB) + " MB";
  // 1572864 bytes (1.5 MB) fail the whole-MB test above and come out as "1536 KB".
  if (bytes >= kKB && bytes % kKB == 0)
    return std::to_string(bytes / kKB) + " KB";
  return std::to_string(bytes) + " bytes";
}

// Each thread's block of `level` on a team of order[0..n): half of its
// instance, divided by the team's threads on that instance, the smallest
// over the team, rounded down; 0 if a thread has no such cache.
std::uint64_t share(const std::vector<PuCaches>& caches,
                    const std::vector<Pu>& order, std::size_t n,
                    Cache PuCaches::*level) {
  std::vector<Cache> of_thread;
  std::map<int, std::uint64_t> on_instance;
  for (std::size_t i = 0; i < n && i < order.size(); ++i) {
    const Cache cache = caches_of(caches, order[i].cpu).*level;
    if (cache.bytes == 0) return 0;
    of_thread.push_back(cache);
    ++on_instance[cache.instance];
  }
  // The division waits until the whole team is counted, since each part depends on how many
  // threads share the instance. Three threads on a 1310720-byte cache: 655360 / 3 = 218453,
  // rounded down to 853 * 256 = 218368.
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
  for (const Cache& cache : of_thread)
    least = std::min(least, cache.bytes / 2 / on_instance[cache.instance]);
  return of_thread.empty() ? 0 : least / kLevelRound * kLevelRound;
}

// A plain function pointer cannot hold a member function, so cache_figures starts at this wrapper.
std::vector<PuCaches> topology_caches(const Topology& topology) {
  return topology.caches();
}

}  // namespace

std::vector<PuCaches> (*cache_figures)(const Topology&) = topology_caches;

PuCaches caches_of(const std::vector<PuCaches>& caches, int cpu) {
  const auto found =
      std::find_if(caches.begin(), caches.end(),
                   [&](const PuCaches& pu) { return pu.cpu == cpu; });
  return found != caches.end() ? *found : PuCaches{};
}

Levels cache_levels(const std::vector<PuCaches>& caches,
                    const std::vector<Pu>& order,
                    const std::vector<int>& team_sizes, std::size_t page) {
  Levels levels;
  bool any = false;
  std::uint64_t largest_l2 = 0, largest_l3 = 0;
  for (const Pu& pu : order) {
    const PuCaches above = caches_of(caches, pu.cpu);
    any = any || above.l1d.bytes != 0 || above.l2.bytes != 0 ||
          above.l3.bytes != 0;
    largest_l2 = std::max(largest_l2, above.l2.bytes);
    largest_l3 = std::max(largest_l3, above.l3.bytes);
  }
  if (!any) {
    levels.error =
        "--blocks levels: the system reports no cache sizes for these CPUs "
        "(as some virtual machines and containers do), so there is nothing "
        "to size the blocks from; the fixed blocks (--blocks 64MB,...) need "
        "none";
    return levels;
  }
  const std::size_t count = team_sizes.size();
  const std::uint64_t last = largest_l3 != 0 ? largest_l3 : largest_l2;
  // A 32 MB L3 gives 128 MB; an 8 MB one gives 32 MB, raised to 64 MB. The cap, a page below 4 GB,
  // keeps the result within the 32 bits that bytes_of casts to.
  std::uint64_t memory = std::max(4 * last, kLeastMemoryBlock);
  memory = std::min<std::uint64_t>(memory, kMemoryBlockBelow - page);
  memory = memory / page * page;
  const auto bytes_of = [](std::uint64_t bytes) {
    return static_cast<std::uint32_t>(bytes);
  };
  levels.blocks.push_back(
      {"memory", std::vector<std::uint32_t>(count, bytes_of(memory))});

  struct Level {
    const char* name;
    Cache PuCaches::*cache;
    std::vector<std::uint32_t> bytes;
  };
  Level l3{"L3", &PuCaches::l3, {}}, l2{"L2", &PuCaches::l2, {}},
      l1{"L1", &PuCaches::l1d, {}};
  for (Level* level : {&l3, &l2, &l1})
    for (const int size : team_sizes)
      level->bytes.push_back(bytes_of(
          share(caches, order, static_cast<std::size_t>(size), level->cache)));
  // Runs before the rows are collected, so that an L3 zeroed at every size gets no row. With an L2
  // block of 512 KB, an L3 block of 1 MB goes and one 256 bytes larger stays. Doubling in 64 bits
  // cannot wrap.
  for (std::size_t s = 0; s < count; ++s) {
    if (l3.bytes[s] == 0 || l2.bytes[s] == 0 ||
        std::uint64_t{l3.bytes[s]} > 2 * std::uint64_t{l2.bytes[s]})
      continue;
    const int n = team_sizes[s];
    levels.notes.push_back("L3 left out on " + std::to_string(n) +
                           (n == 1 ? " thread" : " threads") + ": its block, " +
                           size_text(l3.bytes[s]) +
                           " a thread, would be at most twice the L2 block (" +
                           size_text(l2.bytes[s]) + ")");
    l3.bytes[s] = 0;
  }
  for (Level* level : {&l3, &l2, &l1}) {
    // An all-zero level is noted as unreported only if no CPU in the order has it; an L3 zeroed
    // above already has its own notes.
    if (std::any_of(level->bytes.begin(), level->bytes.end(),
                    [](std::uint32_t bytes) { return bytes != 0; })) {
      levels.blocks.push_back({level->name, level->bytes});
    } else if (std::none_of(order.begin(), order.end(), [&](const Pu& pu) {
                 return (caches_of(caches, pu.cpu).*(level->cache)).bytes != 0;
               })) {
      levels.notes.push_back(std::string("no ") + level->name +
                             " reported: no " + level->name + " rows");
    }
  }
  return levels;
}

std::vector<SweepBlock> fixed_blocks(const Options& options,
                                     std::size_t team_count) {
  std::vector<SweepBlock> blocks(options.blocks.size());
  std::transform(options.blocks.begin(), options.blocks.end(), blocks.begin(),
                 [&](std::size_t b) {
                   return SweepBlock{BLOCKS[b].name,
                                     std::vector<std::uint32_t>(
                                         team_count, BLOCKS[b].length)};
                 });
  return blocks;
}
