// What the aarch64 companion has beyond its limits: no peer of its own, no
// context to add, and no upper vector state to keep clean.
#include <span>

#include "bench.h"

// NEON registers have no upper halves that could be left dirty.
bool upper_state_dirty() { return false; }

void clear_upper_state() {}

// No dispatched XXH3 here: the library's entry points are the plain ones.
std::span<const TargetPeer> target_peers() { return {}; }

void add_target_context() {}
