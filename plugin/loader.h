// Loading kernel plug-ins (<hashbench/plugin.h>) and checking their
// descriptors, for every program that takes --plugin.
//
// clang-format off
//   std::vector<LoadedKernel> kernels;
//   std::string error;
//   if (!load_plugin("mine=./libmine.so", kernels, error)) {
//     std::fprintf(stderr, "%s\n", error.c_str());
//     std::exit(2);
//   }
// clang-format on
//
// A refused plug-in adds nothing and runs nothing of its own but, at most, its
// entry point and its init. The built-in kernels, described the same way
// (builtin.h), go through the same checks with add_builtin_kernels. The
// programs take their kernels through kernel_list.h, which calls these.
#ifndef HASHBENCH_PLUGIN_LOADER_H_
#define HASHBENCH_PLUGIN_LOADER_H_

#include <hashbench/plugin.h>

#include <string>
#include <vector>

struct LoadedKernel {
  std::string label;      // the plug-in's label; empty for a built-in kernel
  std::string name;       // the kernel's own name
  std::string full_name;  // LABEL:NAME, or the bare name for a built-in kernel
  hashbench_kernel kernel;  // the version-1 fields, copied
  std::string plugin_name;
  std::string plugin_version;
  std::string provenance;
  std::string path;  // the file it came from; empty for a built-in kernel
};

// Loads the plug-in named by `argument`, PATH or LABEL=PATH, and appends its
// kernels to `kernels`. A bare file name means ./NAME. On a refusal returns
// false with one line in `error`, naming the file and what is wrong, and
// leaves `kernels` as it was. The plug-in stays loaded for good.
bool load_plugin(const std::string& argument,
                 std::vector<LoadedKernel>& kernels, std::string& error);

// Appends the ten built-in kernels, under their bare names. Returns false with
// `error` set only if their descriptors break the rules a plug-in's must keep.
bool add_builtin_kernels(std::vector<LoadedKernel>& kernels,
                         std::string& error);

// The checks of a descriptor that need no library: the whole plug-in's, then
// each kernel's. `file` starts the error line. `in_own_module` says whether a
// function lies in the plug-in (null: not asked). init is called last.
using ModuleTest = bool (*)(const void* context, const void* function);
bool accept_plugin(const hashbench_plugin* plugin, const std::string& file,
                   const std::string& label, bool bare_names,
                   ModuleTest in_own_module, const void* context,
                   std::vector<LoadedKernel>& kernels, std::string& error);

#endif  // HASHBENCH_PLUGIN_LOADER_H_
