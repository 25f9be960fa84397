// The one list of kernels every program measures from: the ten built-in
// kernels under their bare names, the ten again through their descriptors
// (label "builtin"), and the kernels of the plug-ins loaded; how each is
// named, found and called.
//
//   KernelList list;
//   add_builtins(list);
//   if (!add_plugin(list, "mine=./libmine.so", error)) { refused; }
//   const ListedKernel* k = find_kernel(list, "mine:fast", error);
//
// Only this file's functions hand descriptors to the loader (loader.h).
#ifndef HASHBENCH_PLUGIN_KERNEL_LIST_H_
#define HASHBENCH_PLUGIN_KERNEL_LIST_H_

#include <hashbench/plugin.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_table.h"
#include "loader.h"

// One kernel of the list.
struct ListedKernel {
  std::string full_name;          // NAME for the ten built-ins, else LABEL:NAME
  std::string label;              // empty for the ten built-ins
  std::string name;               // the kernel's own name
  hashbench_kernel descriptor{};  // the version-1 fields (name: see `name`)
  std::string plugin_name;
  std::string plugin_version;
  std::string provenance;
  std::string path;  // the plug-in's file; empty for the ten built-ins
  // Whether a step fetches the data (a read loop) or hashes it: the kernel
  // table's for the ten built-ins, HASHBENCH_READ_LOOP's for the others.
  Action action = Action::kHashes;
  // How it is called: the ten built-ins directly, as kernel table_index of
  // KERNEL_TABLE; every other kernel through descriptor.hash (table_index is
  // then KERNEL_COUNT).
  std::size_t table_index = KERNEL_COUNT;

  bool in_table() const { return table_index < KERNEL_COUNT; }
};

// The kernels in the order they were added.
struct KernelList {
  std::vector<ListedKernel> kernels;
  // What the loader accepted, for its own checks (a label given twice).
  std::vector<LoadedKernel> loaded;
};

// Appends the ten built-in kernels under their bare names, in the kernel
// table's order, each called directly. Their descriptors go through the
// loader's checks; false, with `error` set, only if they break them.
bool add_builtins(KernelList& list, std::string& error);

// Appends the ten again through their descriptors, as builtin:NAME, each
// called through its pointer (to measure what the pointer costs).
bool add_builtin_descriptors(KernelList& list, std::string& error);

// Loads the plug-in named by `argument`, PATH or LABEL=PATH (as load_plugin),
// and appends its kernels. On a refusal returns false with the loader's one
// line in `error` and leaves the list as it was.
bool add_plugin(KernelList& list, const std::string& argument,
                std::string& error);

// Appends the kernels of a plug-in already in the process, as if loaded from
// `file` under `label` (empty: the plug-in's name); its functions may lie
// anywhere. The refusals are load_plugin's.
bool add_plugin_descriptor(KernelList& list, const hashbench_plugin* plugin,
                           const std::string& file, const std::string& label,
                           std::string& error);

// The kernel `name` names: a built-in's bare name means the built-in (and
// names no plug-in's kernel, even in a list without the ten);
// LABEL:NAME names that kernel exactly; the bare NAME of any other kernel
// names it only when no other kernel has that NAME. Null if none or several
// match, with `error` set to one line a caller can prefix ("--kernels: "):
// "'NAME' is the name of several kernels (A:NAME, B:NAME): name one as
// LABEL:NAME", or "no kernel is named 'NAME' (the kernels: ...)" listing
// every full name in the list's order.
const ListedKernel* find_kernel(const KernelList& list, std::string_view name,
                                std::string& error);

// `kernels` as they are measured, by their positions: the kernels that share
// a NAME under different labels form a group, in the order of `kernels` (the
// first the baseline); a built-in under its bare name and every other kernel
// is a group of its own. The groups come in the order of their first kernels.
std::vector<std::vector<std::size_t>> name_groups(
    const std::vector<ListedKernel>& kernels);

#endif  // HASHBENCH_PLUGIN_KERNEL_LIST_H_
