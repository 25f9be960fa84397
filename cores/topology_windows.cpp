// The topology seam on Windows: GetLogicalProcessorInformationEx describes the
// cores, caches and packages of every processor group, and
// SetThreadGroupAffinity pins a thread (Debian has no MinGW build of hwloc).
// Only the processors of the process's affinity mask are seen.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "topology.h"

struct Topology::System {};

namespace {

constexpr int kGroupWidth = 64;  // processors a group can hold

// The PUs of `mask` in `group`, as CPU numbers.
template <class Each>
void for_each_pu(KAFFINITY mask, WORD group, Each each) {
  for (int bit = 0; bit < kGroupWidth; ++bit)
    if ((mask >> bit) & 1) each(group * kGroupWidth + bit);
}

// The processors the process may use: its affinity mask in its (first)
// group. A process spread over several groups is held to the first.
std::map<int, bool> allowed_cpus() {
  std::map<int, bool> allowed;
  DWORD_PTR process = 0, system = 0;
  USHORT groups[4] = {};
  USHORT group_count = 4;
  WORD group = 0;
  if (GetProcessGroupAffinity(GetCurrentProcess(), &group_count, groups) &&
      group_count >= 1)
    group = groups[0];
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for_each_pu(static_cast<KAFFINITY>(process), group,
                [&](int cpu) { allowed[cpu] = true; });
  return allowed;
}

}  // namespace

Topology::Topology() {
  DWORD length = 0;
  GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
  std::vector<unsigned char> buffer(length);
  auto* first =
      reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
  if (length == 0 ||
      !GetLogicalProcessorInformationEx(RelationAll, first, &length)) {
    error_ = "Windows cannot describe this machine's processors";
    return;
  }
  // Each record's PUs: the core, the L3 and the package they belong to.
  std::map<int, int> core_of, l3_of, package_of;
  int cores = 0, l3s = 0, packages = 0;
  // The data (or unified) caches of levels 1 to 3 above each PU.
  std::map<int, Cache> cache_of[3];
  int instances[3] = {0, 0, 0};
  for (DWORD at = 0; at < length;) {
    const auto* info =
        reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(
            buffer.data() + at);
    if (info->Relationship == RelationProcessorCore) {
      for (WORD g = 0; g < info->Processor.GroupCount; ++g)
        for_each_pu(info->Processor.GroupMask[g].Mask,
                    info->Processor.GroupMask[g].Group,
                    [&](int cpu) { core_of[cpu] = cores; });
      ++cores;
    } else if (info->Relationship == RelationProcessorPackage) {
      for (WORD g = 0; g < info->Processor.GroupCount; ++g)
        for_each_pu(info->Processor.GroupMask[g].Mask,
                    info->Processor.GroupMask[g].Group,
                    [&](int cpu) { package_of[cpu] = packages; });
      ++packages;
    } else if (info->Relationship == RelationCache) {
      const CACHE_RELATIONSHIP& cache = info->Cache;
      if (cache.Level == 3) {
        for_each_pu(cache.GroupMask.Mask, cache.GroupMask.Group,
                    [&](int cpu) { l3_of[cpu] = l3s; });
        ++l3s;
      }
      if (cache.Level >= 1 && cache.Level <= 3 &&
          cache.Type != CacheInstruction) {
        const int level = cache.Level - 1;
        const Cache found{cache.CacheSize, instances[level]++};
        for_each_pu(cache.GroupMask.Mask, cache.GroupMask.Group,
                    [&](int cpu) { cache_of[level][cpu] = found; });
      }
    }
    at += info->Size;
  }
  const std::map<int, bool> allowed = allowed_cpus();
  for (const auto& [cpu, core] : core_of) {
    if (allowed.count(cpu) == 0) continue;
    const int package = package_of.count(cpu) ? package_of[cpu] : 0;
    const int l3 = l3_of.count(cpu) ? l3_of[cpu] : -1;
    pus_.push_back({cpu, core, l3, package});
    const auto above = [&](int level) {
      const auto found = cache_of[level].find(cpu);
      return found != cache_of[level].end() ? found->second : Cache{};
    };
    caches_.push_back({cpu, above(0), above(1), above(2)});
  }
  if (pus_.empty()) error_ = "Windows shows no processor this process may use";
}

Topology::~Topology() = default;

const std::vector<Pu>& Topology::pus() const { return pus_; }

const std::string& Topology::error() const { return error_; }

bool Topology::pin_this_thread(int cpu, std::string& why) const {
  GROUP_AFFINITY affinity = {};
  affinity.Group = static_cast<WORD>(cpu / kGroupWidth);
  affinity.Mask = KAFFINITY{1} << (cpu % kGroupWidth);
  // A thread whose new mask leaves out the processor it runs on moves at once.
  if (SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr))
    return true;
  why = "Windows cannot pin a thread to CPU " + std::to_string(cpu);
  return false;
}
