// The checks hashbench_check runs on a kernel, as one table: a row per check,
// in the order of the printed table's columns. Each check runs in a child
// process and tells its parent what it found in the lines of protocol.h.
//
// Every input comes from a fixed seed, and the cases run in order: length, then
// offset, then byte, so the first failure found is the smallest case.
#ifndef HASHBENCH_CHECK_CHECKS_H_
#define HASHBENCH_CHECK_CHECKS_H_

#include <hashbench/plugin.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol.h"

// The lengths: the full set, or a small one for the tests' planted faults.
struct Plan {
  bool small = false;
};

// The lengths past the short ones (0 to 1,100, or 0 to 64 in the small set)
// that the checks run at, ascending. The full set: the odd lengths 1,101 and
// 4,095 and one from each of 64 equal spans between them (from a fixed seed),
// each power of two from 2^11 to 2^20 and the 9 lengths on either side of it,
// and 2^21 and 2^26 and one either side. The small set: 1,101, 2,047 to 2,049
// and 2^21.
std::vector<std::size_t> long_lengths(const Plan& plan);

// Whether every-bit runs at the length (all of the short ones, all of the long
// ones up to 2^20 + 9, and 2^21 and 2^26), and the bits it flips there,
// ascending: every bit up to 256 bytes and at 4,096; below 4,096, at 64 KB and
// at 1 MB, every bit of the first and last 64 bytes and 256 more; elsewhere
// one bit of each of the first and last 16 bytes (bit i mod 8 of byte i) and
// 16 more. The bits beyond the edges come from a fixed seed.
bool every_bit_runs_at(std::size_t n);
std::vector<std::size_t> flipped_bits(std::size_t n);

// The seed check's pairs: 0 and 2^b for each b from 0 to 63, then 8 pairs from
// a fixed seed.
struct SeedPair {
  std::uint64_t a, b;
};
std::vector<SeedPair> seed_pairs();
// Every length the checks run at, ascending: each of the short ones (0 to
// 1,100, or 0 to 64 in the small set), then long_lengths.
std::vector<std::size_t> check_lengths(const Plan& plan);
// The lengths the seed check tries its pairs at, ascending: 0 to 64 (0 to 16
// in the small set) and, in the full set, each power of two from 2^11 to 2^21.
std::vector<std::size_t> seed_lengths(const Plan& plan);
// Every seed of seed_pairs once, in the order the pairs first give it.
std::vector<std::uint64_t> check_seeds();
// "2^B" for a seed of one bit, 0 as "0", any other in hexadecimal ("0x1f").
std::string seed_text(std::uint64_t seed);

// What a check's function is given, in the child process.
struct CheckCall {
  const hashbench_kernel* kernel = nullptr;
  std::size_t index = 0;  // the row's place in the table, part of every seed
  int process = 0;        // 1 in the check's second process
  Plan plan;
};
// Runs the check and writes its lines; returns the child's exit code.
using CheckFunction = int (*)(const CheckCall& call);

// Where a fault is the check's finding rather than a crash, against the region
// [lo, hi) the check watches (the crash line's LO and HI).
enum class Watched {
  kNothing,  // every fault is a crash
  kBeside,   // the page before the region or the page after it
  kPastEnd,  // the page after it
  kInside,   // the region itself
};
// The finding's text for a fault where the check watches.
using FindingText = std::string (*)(const Crash& crash);

struct CheckRow {
  const char* name;  // the column's
  CheckFunction run;
  Watched watched = Watched::kNothing;
  FindingText finding = nullptr;  // set when something is watched
  bool read_loops = true;         // applies to a read loop
  bool seeded_only = false;       // applies to a seeded kernel only
  // When set, the check runs again in a second process (process 1) that
  // changes this, and the fingerprints of both must agree.
  const char* second_process = nullptr;
  // A failure leaves the kernel's remaining checks not judged (as a crash and
  // a time-out always do).
  bool failure_stops = false;
};

// The checks, in the order of the columns.
std::span<const CheckRow> check_table();

// Whether the check applies to the kernel: the content checks do not apply to
// a read loop, the seed check only to a seeded kernel.
bool applies(const CheckRow& row, const hashbench_kernel& kernel);

#endif  // HASHBENCH_CHECK_CHECKS_H_
