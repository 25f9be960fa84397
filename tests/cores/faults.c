/* A test plug-in of kernels that fail as foreign code fails, for the tests of
 * what hashbench_cores and hashbench_micro do then. Each kernel behaves while
 * one thread runs it and fails once two run it at once, as a kernel with a
 * shared scratch buffer does: so a sweep's first pass and its one-core cells
 * complete, and its two-core cell fails. With FAULTS_ALONE set in the
 * environment they fail on the first call; with FAULTS_IN_INIT set the
 * plug-in's init faults instead. */
#include <hashbench/plugin.h>
#include <stdatomic.h>
#include <stdlib.h>

static atomic_int inside;
static int alone; /* fail without a second thread */

/* Long enough that two threads' calls overlap. */
static int two_at_once(void) {
  atomic_fetch_add(&inside, 1);
  volatile unsigned spin = 0;
  for (unsigned i = 0; i < 20000; ++i) spin = spin + i;
  const int both = atomic_load(&inside) > 1;
  atomic_fetch_sub(&inside, 1);
  return both || alone;
}

static uint64_t mix(const unsigned char* p, size_t n) {
  uint64_t h = 0x84222325CBF29CE4u ^ n;
  for (size_t i = 0; i < n; i += 64) h = (h ^ p[i]) * 0x100000001B3u;
  return h;
}

static void segv(const void* data, size_t length, uint64_t seed, void* out) {
  uint64_t h = mix(data, length) ^ seed;
  if (two_at_once()) {
    volatile uint64_t* nowhere = (volatile uint64_t*)(uintptr_t)(h & 0);
    *nowhere = h;
  }
  memcpy(out, &h, sizeof h);
}

static void aborts(const void* data, size_t length, uint64_t seed, void* out) {
  uint64_t h = mix(data, length) ^ seed;
  if (two_at_once()) abort();
  memcpy(out, &h, sizeof h);
}

/* Each level a frame of its own that the compiler cannot fold away. */
static uint64_t deeper(volatile const unsigned char* p, size_t depth) {
  volatile unsigned char frame[512];
  frame[depth % sizeof frame] = p[0];
  if (depth == 0) return frame[0];
  return deeper(p, depth - 1) + frame[depth % sizeof frame];
}

static void overflow(const void* data, size_t length, uint64_t seed,
                     void* out) {
  uint64_t h = mix(data, length) ^ seed;
  if (two_at_once()) h += deeper(data, (size_t)-1 >> 1);
  memcpy(out, &h, sizeof h);
}

static void spin(const void* data, size_t length, uint64_t seed, void* out) {
  uint64_t h = mix(data, length) ^ seed;
  if (two_at_once())
    for (volatile int forever = 1; forever;) {
    }
  memcpy(out, &h, sizeof h);
}

static int init(void) {
  alone = getenv("FAULTS_ALONE") != NULL;
  if (getenv("FAULTS_IN_INIT") != NULL) *(volatile int*)(uintptr_t)alone = 1;
  return 0;
}

static const hashbench_kernel kernels[] = {
    {"segv", segv, 8, HASHBENCH_SEEDED, 1, 0},
    {"abort", aborts, 8, HASHBENCH_SEEDED, 1, 0},
    {"overflow", overflow, 8, HASHBENCH_SEEDED, 1, 0},
    {"spin", spin, 8, HASHBENCH_SEEDED, 1, 0},
};

static const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                        sizeof(hashbench_plugin),
                                        sizeof(hashbench_kernel),
                                        0,
                                        "faults",
                                        "1.0",
                                        HASHBENCH_PLUGIN_PROVENANCE,
                                        init,
                                        4,
                                        kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &plugin;
}
