// The companion's short-key benchmarks of kernels called through the plug-in
// interface's pointer (short_keys.cpp, which registers the ten's direct calls
// itself).
#ifndef HASHBENCH_BENCH_SHORT_KEYS_H_
#define HASHBENCH_BENCH_SHORT_KEYS_H_

#include <hashbench/plugin.h>

#include <string>
#include <vector>

// Registers the short-key benchmarks of kernels called through the plug-in
// interface's pointer (<hashbench/plugin.h>), each named by `names[i]`: the
// ten's descriptors (builtin:NAME) and the kernels of every --plugin.
void register_pointer_short_keys(const std::vector<std::string>& names,
                                 const std::vector<hashbench_hash_fn>& hashes);

// What one run of a benchmark should take at most (by default 1 s), as the
// guard over foreign code times the pointer kernels' runs against it.
void set_run_estimate(double seconds);

#endif  // HASHBENCH_BENCH_SHORT_KEYS_H_
