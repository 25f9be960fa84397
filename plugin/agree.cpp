/*
 * Runs two kernels on the same bytes, length and seed, compares their outputs byte for byte and
 * stops at the first case that differs. pair_check drives this over the groups from name_groups
 * with the fixed sample of lengths and seeds, then folds the results into one verdict per group
 * and a single line of text. The input grows from a constant, so a reported case can be reproduced
 * by running the same pair again.
 */
#include "agree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kMaxOut = 64;
constexpr std::size_t kAlign = 64;

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

struct Output {
  alignas(16) unsigned char bytes[kMaxOut];
};

Output call(const ListedKernel& k, const unsigned char* data,
            std::size_t length, std::uint64_t seed) {
  // Zeroed for each call, so a byte that a kernel leaves unwritten compares as 0 and not as
  // whatever the stack held.
  Output out{};
  const bool seeded = (k.descriptor.flags & HASHBENCH_SEEDED) != 0;
  k.descriptor.hash(data, length, seeded ? seed : 0, out.bytes);
  return out;
}

}  // namespace

Difference first_difference(const ListedKernel& a, const ListedKernel& b,
                            std::span<const std::size_t> lengths,
                            std::span<const std::uint64_t> seeds,
                            const BeforeCall& before_call) {
  // With no cases there is no difference to report; past this point max_element and both front()
  // calls have an element to read.
  if (lengths.empty() || seeds.empty()) return {};
  const std::size_t longest = *std::max_element(lengths.begin(), lengths.end());
  const std::size_t slack =
      std::max(a.descriptor.overread, b.descriptor.overread);
  // One input for every length, its start aligned for both kernels.
  const std::size_t bytes = longest + slack + 8;
  const std::unique_ptr<unsigned char[]> storage(
      new unsigned char[bytes + kAlign]);
  // Moves up to the next multiple of 64: an address 16 past one gives (64 - 16) % 64 = 48, an
  // aligned one 64 % 64 = 0. The shift is at most 63, which the extra kAlign bytes cover.
  unsigned char* const input =
      storage.get() +
      (kAlign - reinterpret_cast<std::uintptr_t>(storage.get()) % kAlign) %
          kAlign;
  std::uint64_t state = 0xA62EEu;
  for (std::size_t i = 0; i < bytes; i += 8) {
    const std::uint64_t v = splitmix(state);
    // The last word is cut short when bytes is no multiple of 8: with 13 bytes, i = 8 copies only
    // 5.
    std::memcpy(input + i, &v, std::min<std::size_t>(8, bytes - i));
  }
  const std::uint32_t width = a.descriptor.out_bytes;
  // Settled before either kernel runs, so before_call is not invoked for it; the memcmp below can
  // then use one width for both.
  if (width != b.descriptor.out_bytes)
    return {true, lengths.front(), seeds.front()};
  for (const std::size_t n : lengths)
    for (const std::uint64_t seed : seeds) {
      if (before_call) before_call(n, seed, 0);
      const Output x = call(a, input, n, seed);
      if (before_call) before_call(n, seed, 1);
      const Output y = call(b, input, n, seed);
      if (std::memcmp(x.bytes, y.bytes, width) != 0) return {true, n, seed};
    }
  return {};
}

std::vector<std::size_t> sample_lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 16; ++n) lengths.push_back(n);
  for (std::size_t p = 32; p <= 4096; p *= 2)
    lengths.insert(lengths.end(), {p - 1, p, p + 1});
  lengths.insert(lengths.end(), {1000, 1001, 16384, 65535, 65536, 65537});
  // In ascending order, a difference is reported at the shortest sampled length that shows it.
  std::sort(lengths.begin(), lengths.end());
  return lengths;
}

std::vector<std::uint64_t> sample_seeds() {
  return {0, 1, std::uint64_t{1} << 63, 0x9E3779B97F4A7C15u};
}

std::string seed_hex(std::uint64_t seed) {
  if (seed == 0) return "0";
  // The longest text is "0x", 16 digits and the terminator, 19 bytes.
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llx",
                static_cast<unsigned long long>(seed));
  return hex;
}

std::string difference_text(const ListedKernel& a, const ListedKernel& b,
                            const Difference& d) {
  std::string text = a.full_name + " and " + b.full_name +
                     " differ at length " + std::to_string(d.length) +
                     ", seed " + seed_hex(d.seed);
  if (a.descriptor.out_bytes != b.descriptor.out_bytes)
    text += " (" + std::to_string(a.descriptor.out_bytes) + "-byte and " +
            std::to_string(b.descriptor.out_bytes) + "-byte outputs)";
  return text;
}

PairCheck pair_check(const std::vector<ListedKernel>& kernels,
                     const BeforeKernel& before_call) {
  PairCheck check;
  check.agrees.assign(kernels.size(), -1);
  const std::vector<std::size_t> lengths = sample_lengths();
  const std::vector<std::uint64_t> seeds = sample_seeds();
  for (const std::vector<std::size_t>& group : name_groups(kernels)) {
    if (group.size() < 2) continue;
    int agrees = 1;
    const ListedKernel& baseline = kernels[group.front()];
    for (std::size_t i = 1; i < group.size(); ++i) {
      const ListedKernel& other = kernels[group[i]];
      // Stays empty when the caller gave no callback, which first_difference tests for. It
      // captures this iteration's `other` by reference, so it must not outlive the iteration.
      BeforeCall named;
      if (before_call)
        named = [&](std::size_t length, std::uint64_t seed, int which) {
          before_call(which == 0 ? baseline : other, length, seed);
        };
      const Difference d =
          first_difference(baseline, other, lengths, seeds, named);
      if (!d.found) continue;
      // One differing kernel marks its whole group: if the second of three agrees with the
      // baseline and the third does not, all three get 0.
      agrees = 0;
      if (check.first.empty())
        check.first = difference_text(baseline, other, d);
    }
    for (const std::size_t k : group) check.agrees[k] = agrees;
  }
  return check;
}
