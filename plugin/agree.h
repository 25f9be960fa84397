// Whether two kernels of one NAME compute the same function: two builds or
// ports of one hash are compared before anything times them side by side.
//
//   const Difference d = first_difference(a, b, lengths, seeds);
//   if (d.found) { a and b differ at d.length, seed d.seed }
//
// hashbench_check --agree runs it on its own lengths and seeds in a child
// process; hashbench_cores and hashbench_micro run it on the sample below
// before they time a pair (pair_check).
#ifndef HASHBENCH_PLUGIN_AGREE_H_
#define HASHBENCH_PLUGIN_AGREE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kernel_list.h"

// The first case at which two kernels give other outputs.
struct Difference {
  bool found = false;
  std::size_t length = 0;
  std::uint64_t seed = 0;
};

// Called before each call of a kernel (`which`: 0 for a, 1 for b), so that a
// crash can be named by its case.
using BeforeCall =
    std::function<void(std::size_t length, std::uint64_t seed, int which)>;

// a and b at each of `lengths` (in their order), at each of `seeds` per
// length, on one fixed pseudo-random input (a length's input is the first
// bytes of it, 64-byte aligned, with both kernels' overread readable after
// it): the first case whose outputs differ in any of their bytes. A kernel
// without HASHBENCH_SEEDED is called with seed 0, as its contract says.
// Outputs of different widths differ at the first case.
Difference first_difference(const ListedKernel& a, const ListedKernel& b,
                            std::span<const std::size_t> lengths,
                            std::span<const std::uint64_t> seeds,
                            const BeforeCall& before_call = {});

// The bounded sample hashbench_cores and hashbench_micro try: 0 to 16 bytes,
// either side of each power of two from 32 to 4,096, 1,000 and 1,001, 16 KB
// and 64 KB and either side of 64 KB (47 lengths); the seeds 0, 1, 2^63 and
// 0x9e3779b97f4a7c15.
std::vector<std::size_t> sample_lengths();
std::vector<std::uint64_t> sample_seeds();

// A seed as the lines write it: 0 as "0", any other in hexadecimal ("0x1f").
std::string seed_hex(std::uint64_t seed);

// "A and B differ at length N, seed S".
std::string difference_text(const ListedKernel& a, const ListedKernel& b,
                            const Difference& d);

// The pairs of `kernels` (name_groups: each kernel of a group against the
// group's first) on the sample. agrees[i] is 1 when kernels[i] is of a group
// whose kernels all agree, 0 when some of its group differ, -1 when it is in
// no group of two or more; `first` is the first difference's line, empty when
// every pair agrees.
struct PairCheck {
  std::vector<int> agrees;
  std::string first;
};
// before_call, if given, is called before each call with the kernel called.
using BeforeKernel = std::function<void(
    const ListedKernel& kernel, std::size_t length, std::uint64_t seed)>;
PairCheck pair_check(const std::vector<ListedKernel>& kernels,
                     const BeforeKernel& before_call = {});

#endif  // HASHBENCH_PLUGIN_AGREE_H_
