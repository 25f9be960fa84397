/* A test plug-in for hashbench_cores: one small hash under a provenance that a
 * CSV field must quote and a JSON string must escape, and a kernel name that
 * another loaded plug-in may share. */
#include <hashbench/plugin.h>

static void good64(const void* data, size_t length, uint64_t seed, void* out) {
  const unsigned char* p = (const unsigned char*)data;
  uint64_t h = seed ^ 0x84222325CBF29CE4u;
  for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 0x100000001B3u;
  memcpy(out, &h, sizeof h);
}

static const hashbench_kernel kernels[] = {
    {"good64", good64, 8, HASHBENCH_SEEDED, 1, 0},
};

/* Spaces, commas, quotes, a backslash and a tab. */
#define PROVENANCE "cc 1.0 \"-O2, -fPIC\", C:\\src\tsha256 00"

static const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                        sizeof(hashbench_plugin),
                                        sizeof(hashbench_kernel),
                                        0,
                                        "quoted",
                                        "0.9 \"beta\"",
                                        PROVENANCE,
                                        0,
                                        1,
                                        kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &plugin;
}
