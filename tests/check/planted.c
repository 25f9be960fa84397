/* Kernels with one planted fault each, for hashbench_check's tests, around one
 * well-behaved seeded 64-bit hash, and two sound kernels beside them. Each
 * fault shows in the small set of lengths. Written in C, so that
 * <hashbench/plugin.h> is compiled as C too. */
#include <hashbench/plugin.h>
#include <stdlib.h>

/* Hash kernels behind one plug-in table, which the host gets from hashbench_plugin_entry. The
   kernels take their digest from good, which ends in finish, and write it to the output. A faulty
   one adds a single departure: in the memory it touches, in what it hands to good, in what it
   mixes into the digest, or in whether it returns. */
static uint64_t finish(uint64_t h) {
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93u;
  h ^= h >> 29;
  h *= 0xA5CB9243A1E7B36Fu;
  return h ^ (h >> 32);
}

/* The first `used` bytes but `skip` through an odd multiply; the length `n`
 * and the seed in the state. */
static uint64_t prefix(const unsigned char* p, size_t used, size_t n,
                       uint64_t seed, size_t skip) {
  uint64_t h = seed ^ 0x6A09E667F3BCC909u;
  for (size_t i = 0; i < used; ++i) {
    if (i == skip) continue;
    h = (h ^ p[i]) * 0x100000001B3u;
  }
  return finish(h ^ (uint64_t)n * 0x9E3779B97F4A7C15u);
}
/* Every byte but `skip`. */
static uint64_t good(const unsigned char* p, size_t n, uint64_t seed,
                     size_t skip) {
  return prefix(p, n, n, seed, skip);
}

/* The sound kernels' hash, eight bytes a step, for their run over every
 * length to 64 MB: each step is a bijection of the state for a fixed word and
 * of the word for a fixed state; the last 0 to 7 bytes are one more word,
 * zero-padded, and the length and all 64 bits of the seed start the state. */
static uint64_t sound(const unsigned char* p, size_t n, uint64_t seed) {
  uint64_t h = seed ^ (uint64_t)n * 0x9E3779B97F4A7C15u ^ 0x6A09E667F3BCC909u;
  uint64_t w;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x9FB21C651E98DF25u;
    h = h << 29 | h >> 35;
  }
  w = 0;
  memcpy(&w, p + i, n - i);
  h = (h ^ w) * 0x9FB21C651E98DF25u;
  return finish(h << 29 | h >> 35);
}

static void store(void* out, uint64_t v) { memcpy(out, &v, 8); }

static void good64(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, sound(d, n, seed));
}
static void good16(const void* d, size_t n, uint64_t seed, void* out) {
  const uint16_t r = (uint16_t)sound(d, n, seed);
  memcpy(out, &r, 2);
}
static void reads_past_end(const void* d, size_t n, uint64_t seed, void* out) {
  const unsigned char* p = d;
  store(out, good(p, n, seed, (size_t)-1) ^ (n == 13 ? p[13] : 0));
}
static void reads_before_start(const void* d, size_t n, uint64_t seed,
                               void* out) {
  const unsigned char* p = d;
  store(out, good(p, n, seed, (size_t)-1) ^ (n == 9 ? p[-1] : 0));
}
static void writes_past_output(const void* d, size_t n, uint64_t seed,
                               void* out) {
  store(out, good(d, n, seed, (size_t)-1));
  ((volatile unsigned char*)out)[8] = 0;
}
static void writes_16_into_8(const void* d, size_t n, uint64_t seed,
                             void* out) {
  const uint64_t v[2] = {good(d, n, seed, (size_t)-1), 0};
  memcpy(out, v, 16);
}
static void writes_input(const void* d, size_t n, uint64_t seed, void* out) {
  volatile unsigned char* p = (volatile unsigned char*)(uintptr_t)d;
  if (n >= 1) p[0] = p[0];
  store(out, good(d, n, seed, (size_t)-1));
}
static void reads_output(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, good(d, n, seed, (size_t)-1) ^ *(const unsigned char*)out);
}
static void offset_3(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, good(d, n, seed, (size_t)-1) ^ (((uintptr_t)d & 63) == 3));
}
static void tail_7_mod_8(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, good(d, n, seed, n % 8 == 7 ? n - 1 : (size_t)-1));
}
static void middle_byte(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, good(d, n, seed, n >= 20 ? n / 2 : (size_t)-1));
}
/* 1 KB blocks, and from 2 KB on no tail after them. */
static void tail_past_2k(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, prefix(d, n >= 2048 ? n / 1024 * 1024 : n, n, seed, (size_t)-1));
}
static void odd_last_byte(const void* d, size_t n, uint64_t seed, void* out) {
  const int odd = n % 2 == 1 && n >= 1101 && n <= 4095;
  store(out, good(d, n, seed, odd ? n - 1 : (size_t)-1));
}
/* An input over 1.5 MB is cut at 1 MB. */
static void cut_at_1mb(const void* d, size_t n, uint64_t seed, void* out) {
  const size_t mb = (size_t)1 << 20;
  store(out, prefix(d, n > mb + mb / 2 ? mb : n, n, seed, (size_t)-1));
}
static void trailing_zeros(const void* d, size_t n, uint64_t seed, void* out) {
  const unsigned char* p = d;
  while (n > 0 && p[n - 1] == 0) --n;
  store(out, good(p, n, seed, (size_t)-1));
}
static void static_counter(const void* d, size_t n, uint64_t seed, void* out) {
  static volatile uint64_t calls;
  store(out, good(d, n, seed, (size_t)-1) ^ calls++);
}
static void crashes_at_0(const void* d, size_t n, uint64_t seed, void* out) {
  if (n == 0) *(volatile int*)(uintptr_t)seed = 1;
  store(out, good(d, n, seed, (size_t)-1));
}
static void aborts_at_3(const void* d, size_t n, uint64_t seed, void* out) {
  if (n == 3) abort();
  store(out, good(d, n, seed, (size_t)-1));
}
static void loops_at_5(const void* d, size_t n, uint64_t seed, void* out) {
  volatile int forever = n == 5;
  while (forever) {
  }
  store(out, good(d, n, seed, (size_t)-1));
}
static void ignores_seed(const void* d, size_t n, uint64_t seed, void* out) {
  (void)seed;
  store(out, good(d, n, 0, (size_t)-1));
}
static void seed_32_bits(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, good(d, n, (uint32_t)seed, (size_t)-1));
}
static void seed_shifted(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, good(d, n, seed << 1, (size_t)-1));
}

/* Kernels that use what their descriptors allow, and pass every check. */

/* Reads the 8 bytes after its input, its declared overread, and leaves them out
 * of its result. */
static void reads_overread(const void* d, size_t n, uint64_t seed, void* out) {
  const volatile unsigned char* p = d;
  unsigned char past = 0;
  for (size_t i = n; i < n + 8; ++i) past |= p[i];
  (void)past;
  store(out, good(d, n, seed, (size_t)-1));
}
/* Declares alignment 16 and crashes on any other start, as an aligned vector
 * load does. */
static void needs_16(const void* d, size_t n, uint64_t seed, void* out) {
  static volatile uintptr_t nowhere;
  if (((uintptr_t)d & 15) != 0) *(volatile int*)nowhere = 1;
  store(out, good(d, n, seed, (size_t)-1));
}
/* Mixes where its input lies within a page into its result. */
static void page_offset(const void* d, size_t n, uint64_t seed, void* out) {
  store(out, good(d, n, seed, (size_t)-1) ^ ((uintptr_t)d & 4095));
}

#define S HASHBENCH_SEEDED
static const hashbench_kernel kernels[] = {
    {"good64", good64, 8, S, 1, 0},
    {"good16", good16, 2, S, 1, 0},
    {"reads_past_end", reads_past_end, 8, S, 1, 0},
    {"reads_before_start", reads_before_start, 8, S, 1, 0},
    {"writes_past_output", writes_past_output, 8, S, 1, 0},
    {"writes_16_into_8", writes_16_into_8, 8, S, 1, 0},
    {"writes_input", writes_input, 8, S, 1, 0},
    {"reads_output", reads_output, 8, S, 1, 0},
    {"offset_3", offset_3, 8, S, 1, 0},
    {"tail_7_mod_8", tail_7_mod_8, 8, S, 1, 0},
    {"middle_byte", middle_byte, 8, S, 1, 0},
    {"tail_past_2k", tail_past_2k, 8, S, 1, 0},
    {"odd_last_byte", odd_last_byte, 8, S, 1, 0},
    {"cut_at_1mb", cut_at_1mb, 8, S, 1, 0},
    {"trailing_zeros", trailing_zeros, 8, S, 1, 0},
    {"static_counter", static_counter, 8, S, 1, 0},
    {"crashes_at_0", crashes_at_0, 8, S, 1, 0},
    {"aborts_at_3", aborts_at_3, 8, S, 1, 0},
    {"loops_at_5", loops_at_5, 8, S, 1, 0},
    {"ignores_seed", ignores_seed, 8, S, 1, 0},
    {"seed_32_bits", seed_32_bits, 8, S, 1, 0},
    {"seed_shifted", seed_shifted, 8, S, 1, 0},
    {"page_offset", page_offset, 8, S, 1, 0},
    {"reads_overread", reads_overread, 8, S, 1, 8},
    {"needs_16", needs_16, 8, S, 16, 0},
};

static const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                        sizeof(hashbench_plugin),
                                        sizeof(hashbench_kernel),
                                        0,
                                        "planted",
                                        "1",
                                        HASHBENCH_PLUGIN_PROVENANCE,
                                        0,
                                        sizeof kernels / sizeof kernels[0],
                                        kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &plugin;
}
