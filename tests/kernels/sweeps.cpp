/*
 * Builds the list of block lengths that a sweep walks in order.
 */
#include "sweeps.h"

std::vector<std::uint32_t> lengths_up_to(
    std::uint32_t last, std::initializer_list<std::uint32_t> more) {
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t length = 0; length <= last; ++length)
    lengths.push_back(length);
  // Neither sorted nor deduplicated, so a repeated length is swept twice.
  lengths.insert(lengths.end(), more);
  return lengths;
}
