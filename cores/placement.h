// Which PUs a sweep's threads take, in order: one per physical core, spread
// over packages and L3 domains, SMT siblings last or not at all.
#ifndef HASHBENCH_CORES_PLACEMENT_H_
#define HASHBENCH_CORES_PLACEMENT_H_

#include <vector>

#include "topology.h"

// The order in which threads take `pus`: thread n runs on the n-th. Cores are
// dealt round-robin over the L3 domains, the domains taken in turn from each
// package, so that the first threads spread over packages first and then over
// L3 domains, and n threads have as much L3 and as many memory channels as n
// cores can. Each core gives its first PU (the lowest CPU number); with
// `smt`, every core's second PU follows, in the same core order, then its
// third, and so on. Without `smt` every thread has a physical core of its own.
std::vector<Pu> thread_order(const std::vector<Pu>& pus, bool smt);

// The number of distinct physical cores among `pus`.
int physical_cores(const std::vector<Pu>& pus);

#endif  // HASHBENCH_CORES_PLACEMENT_H_
