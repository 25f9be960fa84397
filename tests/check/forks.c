/* A kernel for hashbench_check's stop test (stop_test.cpp): at length 5 it
 * starts a second process, and both spin forever. PR_SET_PDEATHSIG does not
 * reach that second process; only the checker's kill of its child's process
 * group does. POSIX only. */
#include <hashbench/plugin.h>
#include <string.h>
#include <unistd.h>

static void forks_at_5(const void* d, size_t n, uint64_t seed, void* out) {
  const unsigned char* p = d;
  uint64_t h = seed ^ n;
  volatile int forever = n == 5;
  if (forever) (void)fork();
  while (forever) {
  }
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3u;
  memcpy(out, &h, 8);
}

static const hashbench_kernel kernels[] = {
    {"forks_at_5", forks_at_5, 8, HASHBENCH_SEEDED, 1, 0},
};

static const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                        sizeof(hashbench_plugin),
                                        sizeof(hashbench_kernel),
                                        0,
                                        "forks",
                                        "1",
                                        HASHBENCH_PLUGIN_PROVENANCE,
                                        0,
                                        sizeof kernels / sizeof kernels[0],
                                        kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &plugin;
}
