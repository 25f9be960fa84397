// The topology seam on Linux: hwloc reads the machine (it knows every
// platform's way of describing cores, caches and packages) and binds threads.
//
// HWLOC_TOPOLOGY_FLAG_RESTRICT_TO_CPUBINDING drops every PU outside the
// process's CPU binding, so that a run under taskset sees only the CPUs it was
// given; HWLOC_TOPOLOGY_FLAG_IS_THISSYSTEM says the topology is this
// machine's, so that binding through it acts on this process. What a cgroup
// (a container's cpuset) disallows hwloc drops by default.
#include <hwloc.h>

#include "topology.h"

struct Topology::System {
  hwloc_topology_t topology = nullptr;
  ~System() {
    if (topology != nullptr) hwloc_topology_destroy(topology);
  }
};

namespace {

int logical_index_of(hwloc_topology_t topology, hwloc_obj_type_t type,
                     hwloc_obj_t pu, int otherwise) {
  const hwloc_obj_t above = hwloc_get_ancestor_obj_by_type(topology, type, pu);
  return above != nullptr ? static_cast<int>(above->logical_index) : otherwise;
}

// The cache of `type` above `pu`: a data or unified one (hwloc's L1CACHE,
// L2CACHE and L3CACHE objects are; instruction caches are of other types).
Cache cache_above(hwloc_topology_t topology, hwloc_obj_type_t type,
                  hwloc_obj_t pu) {
  const hwloc_obj_t cache = hwloc_get_ancestor_obj_by_type(topology, type, pu);
  if (cache == nullptr || cache->attr == nullptr) return {};
  return {cache->attr->cache.size, static_cast<int>(cache->logical_index)};
}

}  // namespace

Topology::Topology() : system_(std::make_unique<System>()) {
  hwloc_topology_t topology;
  if (hwloc_topology_init(&topology) != 0) {
    error_ = "hwloc cannot start";
    return;
  }
  system_->topology = topology;
  if (hwloc_topology_set_flags(
          topology, HWLOC_TOPOLOGY_FLAG_IS_THISSYSTEM |
                        HWLOC_TOPOLOGY_FLAG_RESTRICT_TO_CPUBINDING) != 0 ||
      hwloc_topology_load(topology) != 0) {
    error_ = "hwloc cannot read this machine's topology";
    return;
  }
  const hwloc_const_cpuset_t allowed =
      hwloc_topology_get_allowed_cpuset(topology);
  for (hwloc_obj_t pu =
           hwloc_get_next_obj_by_type(topology, HWLOC_OBJ_PU, nullptr);
       pu != nullptr;
       pu = hwloc_get_next_obj_by_type(topology, HWLOC_OBJ_PU, pu)) {
    if (hwloc_bitmap_isset(allowed, pu->os_index) == 0) continue;
    const int package = logical_index_of(topology, HWLOC_OBJ_PACKAGE, pu, 0);
    // A PU outside any core object is a core of its own.
    const int core =
        logical_index_of(topology, HWLOC_OBJ_CORE, pu,
                         1000000 + static_cast<int>(pu->logical_index));
    const int l3 = logical_index_of(topology, HWLOC_OBJ_L3CACHE, pu, -1);
    pus_.push_back({static_cast<int>(pu->os_index), core, l3, package});
    caches_.push_back({static_cast<int>(pu->os_index),
                       cache_above(topology, HWLOC_OBJ_L1CACHE, pu),
                       cache_above(topology, HWLOC_OBJ_L2CACHE, pu),
                       cache_above(topology, HWLOC_OBJ_L3CACHE, pu)});
  }
  if (pus_.empty()) error_ = "hwloc finds no CPU this process may use";
}

Topology::~Topology() = default;

const std::vector<Pu>& Topology::pus() const { return pus_; }

const std::string& Topology::error() const { return error_; }

bool Topology::pin_this_thread(int cpu, std::string& why) const {
  const hwloc_bitmap_t set = hwloc_bitmap_alloc();
  if (set == nullptr) {
    why = "hwloc cannot allocate a CPU set";
    return false;
  }
  hwloc_bitmap_only(set, static_cast<unsigned>(cpu));
  const bool pinned =
      hwloc_set_cpubind(system_->topology, set, HWLOC_CPUBIND_THREAD) == 0;
  hwloc_bitmap_free(set);
  if (!pinned) why = "hwloc cannot bind a thread to CPU " + std::to_string(cpu);
  return pinned;
}
