/*
 * Records the calls made to kernels without hashing anything. record() folds consecutive calls
 * with equal arguments into one entry of call_runs, while build_crc_tables() keeps its own count.
 * The state is global, so a test calls forget_calls() to start afresh.
 */
#include "standin_kernels.h"

#include <cstdio>
#include <cstring>

#include "kernel_table.h"
#include "kernels.h"
#include "standin_names.h"

std::vector<CallRun> call_runs;
int crc_table_builds;
long crc_tables_built_at;

namespace {

bool all_zero(const char* p, std::uint64_t length) {
  static const char zeros[4096] = {};
  for (std::uint64_t at = 0; at < length; at += sizeof zeros) {
    const std::uint64_t n =
        length - at < sizeof zeros ? length - at : sizeof zeros;
    if (std::memcmp(p + at, zeros, n) != 0) return false;
  }
  return true;
}

// Bytes written to stdout so far, whatever it is redirected to.
long written() {
  std::fflush(stdout);
  return std::ftell(stdout);
}

std::uint32_t record(const char* kernel, const char* p, std::uint64_t length,
                     const void* digest = nullptr) {
  // Labels are compared by address, not by text, so a kernel has to pass the same array on every
  // call.
  if (call_runs.empty() || call_runs.back().kernel != kernel ||
      call_runs.back().p != p || call_runs.back().length != length ||
      call_runs.back().digest != digest) {
    // The scan for zeros happens once per run of calls, so repeated calls stay cheap.
    call_runs.push_back(
        {kernel, p, length, 0, all_zero(p, length), written(), digest, 0});
  }
  CallRun& run = call_runs.back();
  // Counting first makes the first result 0x9E3779B1 rather than 0.
  ++run.calls;
  // A result that changes from call to call, so the sink shows the last one.
  run.last_result = static_cast<std::uint32_t>(run.calls * 0x9E3779B1u);
  return run.last_result;
}

}  // namespace

void forget_calls() {
  call_runs.clear();
  crc_table_builds = 0;
  // -1 means not built yet, since 0 is a real position.
  crc_tables_built_at = -1;
}

FOR_EACH_STANDARD_KERNEL(STANDIN_KERNEL)

void XXH_256(const char* p, std::uint64_t length, void* digest) {
  static const char label[] = "XXH_256";
  record(label, p, length, digest);
}

void build_crc_tables() {
  if (crc_table_builds++ == 0) crc_tables_built_at = written();
}
