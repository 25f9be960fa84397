// The loads a read loop makes in one pass, one by one: where the system lets a
// test trace them (x86-64 Linux without a sanitizer, which keeps the fault
// signal for itself: load_trace_linux_x86_64.cpp), else nothing
// (load_trace_none.cpp).
#ifndef HASHBENCH_TESTS_LOAD_TRACE_H_
#define HASHBENCH_TESTS_LOAD_TRACE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "machine_limits.h"

// The offset from the block's start of every load of one pass over `length`
// bytes, in order; nothing where loads cannot be traced.
std::optional<std::vector<std::int64_t>> traced_loads(ReadLoop loop,
                                                      std::uint32_t length);

#endif  // HASHBENCH_TESTS_LOAD_TRACE_H_
