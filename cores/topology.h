// The machine's processors as hashbench_cores sees them, and pinning a thread
// to one: the program's one platform seam for topology. Linux (x86-64 and
// aarch64) asks hwloc (topology_hwloc.cpp); Windows asks the system
// (topology_windows.cpp). Only the processors this process may run on are
// seen: those of its CPU set (taskset, a container's cpuset) or its affinity
// mask. No thread is ever pinned outside them.
#ifndef HASHBENCH_CORES_TOPOLOGY_H_
#define HASHBENCH_CORES_TOPOLOGY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One processing unit (a logical CPU, a hardware thread) the process may use.
struct Pu {
  int cpu;      // the operating system's number for it (Windows: 64 x group +
                // number in the group)
  int core;     // its physical core: PUs of one core are SMT siblings
  int l3;       // its L3 domain (its package where there is no L3)
  int package;  // its package (socket)
};

// One cache above a PU as the system reports it: its size, and which
// instance of its level it is (PUs with the same instance share it). No size:
// none reported.
struct Cache {
  std::uint64_t bytes = 0;
  int instance = -1;
};

// The data caches above one PU (L1d, and L2 and L3 data or unified): plain
// figures, so that a test can hand the block sizes any machine.
struct PuCaches {
  int cpu = -1;
  Cache l1d, l2, l3;
};

class Topology {
 public:
  // Reads the topology; if that fails, pus() is empty and error() says why.
  Topology();
  ~Topology();
  Topology(const Topology&) = delete;
  Topology& operator=(const Topology&) = delete;

  // Every PU the process may use, in the operating system's order.
  const std::vector<Pu>& pus() const;
  const std::string& error() const;
  // The caches above each of pus(), in the same order; every size 0 where
  // the system reports none.
  const std::vector<PuCaches>& caches() const { return caches_; }

  // Pins the calling thread to the PU numbered `cpu` (one of pus()). False,
  // with the reason in `why`, if the system refuses.
  bool pin_this_thread(int cpu, std::string& why) const;

 private:
  struct System;
  std::unique_ptr<System> system_;
  std::vector<Pu> pus_;
  std::vector<PuCaches> caches_;
  std::string error_;
};

#endif  // HASHBENCH_CORES_TOPOLOGY_H_
