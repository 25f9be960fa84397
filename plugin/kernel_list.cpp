/*
 * Turns what the loader accepts into the list that programs pick kernels from, then looks kernels
 * up by name and groups them for comparison. The functions that add descriptors or plug-ins share
 * one pattern: note the size of list.loaded, let the loader append to it, and convert only the new
 * tail into list.kernels. The bare built-ins take another path, through a temporary vector, and
 * are the only entries tied to a row of KERNEL_TABLE. An empty label marks them, and both lookup
 * and grouping rely on that.
 */
#include "kernel_list.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "builtin.h"

namespace {

// The entry of a kernel the loader accepted: a fetch or a hash by its flag,
// called through its pointer.
ListedKernel listed(const LoadedKernel& loaded) {
  // table_index keeps its default, KERNEL_COUNT, so in_table() is false until add_builtins sets
  // it.
  ListedKernel k;
  k.full_name = loaded.full_name;
  k.label = loaded.label;
  k.name = loaded.name;
  k.descriptor = loaded.kernel;
  k.plugin_name = loaded.plugin_name;
  k.plugin_version = loaded.plugin_version;
  k.provenance = loaded.provenance;
  k.path = loaded.path;
  k.action = (loaded.kernel.flags & HASHBENCH_READ_LOOP) != 0 ? Action::kFetches
                                                              : Action::kHashes;
  return k;
}

// Appends the kernels the loader added to list.loaded from `first` on.
void take_loaded(KernelList& list, std::size_t first) {
  std::transform(list.loaded.begin() + static_cast<std::ptrdiff_t>(first),
                 list.loaded.end(), std::back_inserter(list.kernels), listed);
}

}  // namespace

bool add_builtins(KernelList& list, std::string& error) {
  // Kept apart from list.loaded, so the bare built-ins are not among the entries the loader is
  // handed when later plug-ins are added.
  std::vector<LoadedKernel> ten;
  if (!add_builtin_kernels(ten, error)) return false;
  for (const LoadedKernel& loaded : ten) {
    ListedKernel k = listed(loaded);
    k.table_index = kernel_index(k.name);
    // The table's action replaces the one that listed() derived from the flag.
    k.action = KERNEL_TABLE[k.table_index].action;
    list.kernels.push_back(std::move(k));
  }
  return true;
}

bool add_builtin_descriptors(KernelList& list, std::string& error) {
  const std::size_t first = list.loaded.size();
  if (!accept_plugin(builtin_plugin(), "built-in kernels", "builtin", false,
                     nullptr, nullptr, list.loaded, error))
    return false;
  take_loaded(list, first);
  return true;
}

bool add_plugin(KernelList& list, const std::string& argument,
                std::string& error) {
  // Taken before the loader appends: with 10 entries already loaded and 3 new ones, only positions
  // 10 to 12 are converted. After a refusal nothing is converted, so list.kernels stays unchanged.
  const std::size_t first = list.loaded.size();
  if (!load_plugin(argument, list.loaded, error)) return false;
  take_loaded(list, first);
  return true;
}

bool add_plugin_descriptor(KernelList& list, const hashbench_plugin* plugin,
                           const std::string& file, const std::string& label,
                           std::string& error) {
  const std::size_t first = list.loaded.size();
  if (!accept_plugin(plugin, file, label, false, nullptr, nullptr, list.loaded,
                     error))
    return false;
  take_loaded(list, first);
  return true;
}

const ListedKernel* find_kernel(const KernelList& list, std::string_view name,
                                std::string& error) {
  const std::vector<ListedKernel>& kernels = list.kernels;
  // A built-in's bare name is the built-in, whatever a plug-in calls its own.
  const auto builtin = std::find_if(
      kernels.begin(), kernels.end(),
      [&](const ListedKernel& k) { return k.label.empty() && k.name == name; });
  // The pointer leads into list.kernels, so adding kernels to the list afterwards can leave it
  // dangling.
  if (builtin != kernels.end()) return &*builtin;
  // ... and never a plug-in's, where the ten are not in the list either.
  const bool builtin_name = kernel_index(name) < KERNEL_COUNT;
  const ListedKernel* found = nullptr;
  std::size_t count = 0;
  std::string names;
  for (const ListedKernel& k : kernels) {
    // The exact name is tested before the filter below, so LABEL:NAME still finds a plug-in kernel
    // whose NAME is also a built-in's.
    if (k.full_name == name) return &k;
    if (k.label.empty() || k.name != name || builtin_name) continue;
    names += (names.empty() ? "" : ", ") + k.full_name;
    found = &k;
    ++count;
  }
  // With a:fast and b:fast listed, "fast" counts 2 and is refused below, while "a:fast" has
  // already returned from the loop. `error` is written only on the paths that return null.
  if (count == 1) return found;
  std::string quoted = "'";
  quoted += name;
  quoted += "'";
  if (count > 1) {
    error = quoted + " is the name of several kernels (" + names +
            "): name one as LABEL:NAME";
    return nullptr;
  }
  std::string all;
  for (const ListedKernel& k : kernels)
    all += (all.empty() ? "" : ", ") + k.full_name;
  error = "no kernel is named " + quoted + " (the kernels: " + all + ")";
  return nullptr;
}

std::vector<std::vector<std::size_t>> name_groups(
    const std::vector<ListedKernel>& kernels) {
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    const ListedKernel& k = kernels[i];
    const auto joins = [&](const std::vector<std::size_t>& group) {
      // Groups are created with one member and only grow, so front() is there to read.
      const ListedKernel& first = kernels[group.front()];
      if (k.label.empty() || first.label.empty() || first.name != k.name)
        return false;
      // A label appears at most once in a group, so two kernels of one label are not set against
      // each other.
      return std::none_of(group.begin(), group.end(), [&](std::size_t j) {
        return kernels[j].label == k.label;
      });
    };
    // Joins the first group that fits, else starts one: a:h, a:g, b:h give {0, 2} and {1}. Since i
    // only rises, each group's front is its earliest kernel, which pair_check uses as the
    // baseline.
    const auto group = std::find_if(groups.begin(), groups.end(), joins);
    if (group != groups.end())
      group->push_back(i);
    else
      groups.push_back({i});
  }
  return groups;
}
