// Sweeps that every 32-bit kernel family's tests run: a kernel against its
// reference over many lengths at every alignment, and against guard pages.
#ifndef HASHBENCH_TESTS_SWEEPS_H_
#define HASHBENCH_TESTS_SWEEPS_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

using Kernel32 = std::uint32_t (*)(const char*, std::uint32_t);
// What a kernel must return for the bytes [p, p + length).
using Reference =
    std::function<std::uint32_t(const char* p, std::uint32_t length)>;

// Lengths 0 to `last`, then `more`.
std::vector<std::uint32_t> lengths_up_to(
    std::uint32_t last, std::initializer_list<std::uint32_t> more = {});

// For each length, a block of bytes from `seed` + length: `kernel` equals
// `reference` there and at alignments 0 to 15. Stops at the first mismatch.
void expect_matches_at_every_alignment(
    const char* name, Kernel32 kernel, const Reference& reference,
    const std::vector<std::uint32_t>& lengths, std::uint32_t seed);

// For lengths 0 to `last`, the first bytes of one block from `seed`, placed
// flush against a guard page after them and, separately, before them: `kernel`
// equals `reference`, and reads nothing outside (or the test dies).
void expect_no_read_outside(const char* name, Kernel32 kernel,
                            const Reference& reference, std::uint32_t last,
                            std::uint32_t seed);

// The driver's four block lengths, 16 KB to 64 MB, zeroed as it passes them and
// flush against a guard page after them and (but for 64 MB, which fills the
// whole guarded mapping) before them: `kernel` equals `reference`.
void expect_no_read_outside_driver_blocks(const char* name, Kernel32 kernel,
                                          const Reference& reference);

#endif  // HASHBENCH_TESTS_SWEEPS_H_
