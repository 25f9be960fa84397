/* A port of the example plug-in's hash that goes wrong on long inputs only:
 * past 1,000 bytes one bit of the result's sixth byte is flipped. Its kernel
 * has the example's NAME, example64, so that --agree and the pair checks of
 * hashbench_cores and hashbench_micro compare the two; a comparison that stops
 * short of 1,001 bytes, or looks at the first four bytes of the output alone,
 * finds them the same. */
#define hashbench_plugin_entry example_plugin_entry
#include "../../examples/plugin/example_hash.c"
#undef hashbench_plugin_entry

static void differs_kernel(const void* data, size_t length, uint64_t seed,
                           void* out) {
  example_kernel(data, length, seed, out);
  if (length > 1000) ((unsigned char*)out)[5] ^= 1;
}

static const hashbench_kernel differs_kernels[] = {
    {"example64", differs_kernel, 8, HASHBENCH_SEEDED, 1, 0},
};

static const hashbench_plugin differs_plugin = {
    HASHBENCH_PLUGIN_ABI,
    sizeof(hashbench_plugin),
    sizeof(hashbench_kernel),
    0,
    "differs",
    "1.0",
    HASHBENCH_PLUGIN_PROVENANCE,
    0,
    sizeof differs_kernels / sizeof differs_kernels[0],
    differs_kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &differs_plugin;
}
