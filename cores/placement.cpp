#include "placement.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

// A core's PUs, lowest CPU number first.
struct Core {
  int id;
  std::vector<Pu> pus;
};

}  // namespace

std::vector<Pu> thread_order(const std::vector<Pu>& pus, bool smt) {
  // The cores, in the order of their first CPU numbers.
  std::map<int, Core> by_id;
  for (const Pu& pu : pus) {
    Core& core = by_id[pu.core];
    core.id = pu.core;
    core.pus.push_back(pu);
  }
  std::vector<Core> cores;
  for (auto& [id, core] : by_id) {
    std::sort(core.pus.begin(), core.pus.end(),
              [](const Pu& a, const Pu& b) { return a.cpu < b.cpu; });
    cores.push_back(std::move(core));
  }
  std::sort(cores.begin(), cores.end(), [](const Core& a, const Core& b) {
    return a.pus.front().cpu < b.pus.front().cpu;
  });

  // The L3 domains of each package, in the order of their first cores; then
  // the domains in turn: each package's first, each package's second, ...
  using Domain = std::pair<int, int>;  // package, L3
  std::map<int, std::vector<Domain>> domains_of_package;
  std::map<Domain, std::vector<const Core*>> cores_of_domain;
  for (const Core& core : cores) {
    const Pu& first = core.pus.front();
    const Domain domain{first.package, first.l3};
    auto& domains = domains_of_package[first.package];
    if (std::find(domains.begin(), domains.end(), domain) == domains.end())
      domains.push_back(domain);
    cores_of_domain[domain].push_back(&core);
  }
  std::vector<Domain> domain_order;
  for (std::size_t rank = 0;; ++rank) {
    bool any = false;
    for (const auto& [package, domains] : domains_of_package) {
      if (rank < domains.size()) {
        domain_order.push_back(domains[rank]);
        any = true;
      }
    }
    if (!any) break;
  }

  // The cores, dealt round-robin over the domains.
  std::vector<const Core*> core_order;
  for (std::size_t rank = 0; core_order.size() < cores.size(); ++rank) {
    for (const Domain& domain : domain_order) {
      const auto& members = cores_of_domain[domain];
      if (rank < members.size()) core_order.push_back(members[rank]);
    }
  }

  std::vector<Pu> order;
  for (std::size_t sibling = 0;; ++sibling) {
    bool any = false;
    for (const Core* core : core_order) {
      if (sibling < core->pus.size()) {
        order.push_back(core->pus[sibling]);
        any = true;
      }
    }
    if (!any || !smt) break;
  }
  return order;
}

int physical_cores(const std::vector<Pu>& pus) {
  std::set<int> cores;
  for (const Pu& pu : pus) cores.insert(pu.core);
  return static_cast<int>(cores.size());
}
