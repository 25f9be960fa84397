// What a run prints after its pool line and calibration, written here from
// what the run must do rather than taken from the program's tables: the four
// blocks and their headers, the ten kernels in order, how a report line's
// figure is rendered, and the end of a run whose allocation failed.
#ifndef HASHBENCH_TESTS_EXPECTED_RUN_H_
#define HASHBENCH_TESTS_EXPECTED_RUN_H_

#include <cstdint>
#include <cstdio>
#include <string>

struct ExpectedBlock {
  std::uint64_t length;
  std::uint64_t calls;
  const char* name;  // as the report lines print it
  const char* header;
};

inline constexpr ExpectedBlock kBlocks[] = {
    {64ull << 20, 1024, "64MB",
     "Fetching/Hashing a 64MB block 1024 times i.e. 64GB ..."},
    {2ull << 20, 32 * 1024, "2MB",
     "Fetching/Hashing a 2MB block 32*1024 times ..."},
    {128ull << 10, 512 * 1024, "128KB",
     "Fetching/Hashing a 128KB block 512*1024 times ..."},
    {16ull << 10, 4 * 1024 * 1024, "16KB",
     "Fetching/Hashing a 16KB block 4*1024*1024 times ..."},
};

struct ExpectedKernel {
  const char* label;
  const char* verb;
};

inline constexpr ExpectedKernel kKernels[] = {
    {"BURST_Read_4DWORDS", "fetched"},
    {"BURST_Read_8DWORDSi", "fetched"},
    {"XXH_256", "hashed"},
    {"FNV1A_Suvelle", "hashed"},
    {"FNV1A_CorvennaTRIADiiXMM", "hashed"},
    {"FNV1A_CorvennaTRIADii", "hashed"},
    {"FNV1A_CorvennaTRIAD", "hashed"},
    {"FNV1A_Talvane", "hashed"},
    {"FNV1A_Delmarth", "hashed"},
    {"CRC32_SlicingBy8K2", "hashed"},
};

// Everything a run prints after its preamble when the pool cannot be
// allocated.
inline constexpr char kFailedAllocation[] =
    "Allocating HASH memory 512MB ... "
    "\nTarnwick: Needed memory allocation denied!\n\n";

// A report line's MB per clock for `clocks`: the single-precision quotient,
// three decimals.
inline std::string per_clock(int clocks) {
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.3f",
                static_cast<double>(65536.0f / static_cast<float>(clocks)));
  return figure;
}

#endif  // HASHBENCH_TESTS_EXPECTED_RUN_H_
