/* An example hashbench plug-in: a small seeded 64-bit hash, eight bytes a step.
 *
 * Each step xors a little-endian word into the state, multiplies by an odd
 * constant and rotates: for a fixed word a bijection of the state, for a fixed
 * state one of the word, so any change to one word reaches the end. The last
 * 0 to 7 bytes are one more word, zero-padded; the length and the seed start
 * the state, and a final mix spreads it over all 64 bits. */
#include <hashbench/plugin.h>

static const uint64_t K1 = 0x9FB21C651E98DF25u;
static const uint64_t K2 = 0xC2B2AE3D27D4EB4Fu;

static uint64_t rotl(uint64_t x, unsigned r) {
  return (x << r) | (x >> (64 - r));
}

static uint64_t step(uint64_t h, uint64_t w) { return rotl((h ^ w) * K1, 29); }

static uint64_t example_hash(const void* data, size_t length, uint64_t seed) {
  const unsigned char* p = (const unsigned char*)data;
  size_t n = length;
  uint64_t h = seed ^ ((uint64_t)length * K2) ^ 0x243F6A8885A308D3u;
  uint64_t w;
  while (n >= 8) {
    memcpy(&w, p, 8);
    h = step(h, w);
    p += 8;
    n -= 8;
  }
  w = 0;
  memcpy(&w, p, n);
  h = step(h, w);
  h ^= h >> 32;
  h *= K2;
  h ^= h >> 29;
  h *= K1;
  return h ^ (h >> 32);
}

HASHBENCH_ADAPT_64(example_kernel, example_hash)

static const hashbench_kernel kernels[] = {
    {"example64", example_kernel, 8, HASHBENCH_SEEDED, 1, 0},
};

static const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                        sizeof(hashbench_plugin),
                                        sizeof(hashbench_kernel),
                                        0,
                                        "example",
                                        "1.0",
                                        HASHBENCH_PLUGIN_PROVENANCE,
                                        0,
                                        sizeof kernels / sizeof kernels[0],
                                        kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &plugin;
}
