// Stand-ins for the ten kernels and the CRC table builder, linked with the
// driver in place of the real ones. They do no work; they write down every
// call, so a test can run the whole sequence in seconds and check what each
// cell was given.
#ifndef HASHBENCH_TESTS_STANDIN_KERNELS_H_
#define HASHBENCH_TESTS_STANDIN_KERNELS_H_

#include <cstdint>
#include <vector>

// Consecutive calls of one kernel with the same pointer and length: what one
// cell does, if the driver is right.
struct CallRun {
  const char* kernel;    // the kernel's label
  const char* p;         // the pointer every call got ...
  std::uint64_t length;  // ... and the length
  std::uint64_t calls;
  bool zero;     // whether [p, p + length) held zeros only at the first call
  long written;  // bytes on stdout when the first call came
  const void* digest;         // XXH_256's digest argument (null for the others)
  std::uint32_t last_result;  // what the last call returned
};

extern std::vector<CallRun> call_runs;

// How often build_crc_tables() ran, and the bytes on stdout when it first did.
extern int crc_table_builds;
extern long crc_tables_built_at;

// Forgets every call.
void forget_calls();

#endif  // HASHBENCH_TESTS_STANDIN_KERNELS_H_
