// The ten built-in kernels described as a plug-in describes its own, so that
// whatever takes plug-in kernels takes them the same way.
#ifndef HASHBENCH_PLUGIN_BUILTIN_H_
#define HASHBENCH_PLUGIN_BUILTIN_H_

#include <hashbench/plugin.h>

// In kernel_table.h's order. Its init builds the CRC tables.
const hashbench_plugin* builtin_plugin();

#endif  // HASHBENCH_PLUGIN_BUILTIN_H_
