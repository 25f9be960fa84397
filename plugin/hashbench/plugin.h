/* hashbench plug-ins: a shared library (a DLL on Windows) that hands hashbench
 * its own hash kernels through one exported function, hashbench_plugin_entry.
 *
 * Plain C, so that C, C++, Rust and Zig hashes can implement it. Both structs
 * carry their own size: a later version appends fields, and an older host or
 * plug-in still reads the fields it knows. abi_version changes only for an
 * incompatible change.
 *
 * The contract a kernel keeps:
 * - It reads the bytes [data, data + length), and at most `overread` bytes
 *   after them, which must not change its result. `data` is aligned to
 *   `alignment`; `length` is below 2^32.
 * - `out` is 16-byte aligned and its content on entry is arbitrary. The
 *   kernel writes all `out_bytes` bytes of it, nothing else, and its result
 *   must not depend on what `out` held. It writes nothing else either: not its
 *   input, not any state that a later call sees.
 * - Kernels without HASHBENCH_SEEDED get seed 0, and timing passes seed 0.
 * - Kernels must be safe to call from several threads at once.
 * - No exception (C++, Rust panic, longjmp) may cross the interface.
 * - init, when not null, is called once, on one thread, before any kernel is
 *   called; nonzero refuses the plug-in. Plug-ins are never unloaded.
 * - The strings live as long as the plug-in; names are 1 to 63 bytes of
 *   [A-Za-z0-9_.+-], unique within the plug-in.
 *
 * A plug-in in a few lines, around an existing hash (it is built and loaded
 * as it stands here, between the two markers, by the tests):
 */
/* clang-format off */
/*
#include <hashbench/plugin.h>

uint64_t my_hash(const void* data, size_t length, uint64_t seed);
HASHBENCH_ADAPT_64(my_hash_kernel, my_hash)

static const hashbench_kernel kernels[] = {
    {"my_hash", my_hash_kernel, 8, HASHBENCH_SEEDED, 1, 0}};
static const hashbench_plugin plugin = {
    HASHBENCH_PLUGIN_ABI, sizeof(hashbench_plugin), sizeof(hashbench_kernel),
    0, "mine", "1.0", HASHBENCH_PLUGIN_PROVENANCE, 0, 1, kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &plugin;
}
*/
/* clang-format on */
#ifndef HASHBENCH_PLUGIN_H_
#define HASHBENCH_PLUGIN_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HASHBENCH_PLUGIN_ABI 1
#define HASHBENCH_SEEDED 1u /* the kernel uses its seed */
#define HASHBENCH_READ_LOOP \
  2u /* a read loop, not a hash: the content checks do not apply */

#if defined(_WIN32)
#define HASHBENCH_PLUGIN_EXPORT __declspec(dllexport)
#else
#define HASHBENCH_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* What the build recorded about the plug-in: the CMake helper
 * hashbench_add_plugin defines it; other builds fill the field themselves. */
#ifndef HASHBENCH_PLUGIN_PROVENANCE
#define HASHBENCH_PLUGIN_PROVENANCE "not recorded"
#endif

/* The three targets (x86-64 Linux, aarch64 Linux, x86-64 Windows) are 64-bit.
 */
#ifdef __cplusplus
static_assert(sizeof(void*) == 8, "hashbench plug-ins are 64-bit");
#else
_Static_assert(sizeof(void*) == 8, "hashbench plug-ins are 64-bit");
#endif

typedef void (*hashbench_hash_fn)(const void* data, size_t length,
                                  uint64_t seed, void* out);

typedef struct hashbench_kernel {
  const char* name;
  hashbench_hash_fn hash;
  uint32_t out_bytes; /* 1 to 64 */
  uint32_t flags;     /* unknown bits are refused */
  uint32_t alignment; /* a power of two, 1 to 64: the start alignment the kernel
                         needs */
  uint32_t overread;  /* 0 to 4096: bytes past the end it may read by design */
} hashbench_kernel;

typedef struct hashbench_plugin {
  uint32_t abi_version; /* HASHBENCH_PLUGIN_ABI */
  uint32_t struct_size; /* sizeof(hashbench_plugin) */
  uint32_t kernel_size; /* sizeof(hashbench_kernel): the loader steps through
                           kernels by it */
  uint32_t reserved;    /* 0 */
  const char* name;
  const char* version;
  const char* provenance; /* compiler, version, flags, the sources' SHA-256 */
  int (*init)(void);      /* may be null; called once, on one thread, before any
                             call; nonzero = refused */
  size_t kernel_count;
  const hashbench_kernel* kernels;
} hashbench_plugin;

typedef const hashbench_plugin* (*hashbench_plugin_entry_fn)(void);
HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void);

/* Adapters for the common signatures. Results are stored in the machine's byte
 * order (little-endian on all three targets). */

/* uint32_t f(const char* p, uint32_t length): hosts never pass a length of 2^32
 * or more, so the narrowing loses nothing. The seed is not used. */
typedef uint32_t (*hashbench_u32_fn)(const char* p, uint32_t length);
static inline void hashbench_adapt_u32(hashbench_u32_fn f, const void* data,
                                       size_t length, void* out) {
  /* cppcheck-suppress cstyleCast ; the header is C as well as C++ */
  const uint32_t r = f((const char*)data, (uint32_t)length);
  memcpy(out, &r, sizeof r);
}

/* uint64_t f(const void* data, size_t length, uint64_t seed). */
typedef uint64_t (*hashbench_u64_fn)(const void* data, size_t length,
                                     uint64_t seed);
static inline void hashbench_adapt_u64(hashbench_u64_fn f, const void* data,
                                       size_t length, uint64_t seed,
                                       void* out) {
  const uint64_t r = f(data, length, seed);
  memcpy(out, &r, sizeof r);
}

/* Define a kernel function `wrapper` around `fn`: out_bytes 4, not seeded. */
#define HASHBENCH_ADAPT_32(wrapper, fn)                               \
  static void wrapper(const void* data, size_t length, uint64_t seed, \
                      void* out) {                                    \
    (void)seed;                                                       \
    hashbench_adapt_u32(fn, data, length, out);                       \
  }
/* Define a kernel function `wrapper` around `fn`: out_bytes 8,
 * HASHBENCH_SEEDED. */
#define HASHBENCH_ADAPT_64(wrapper, fn)                               \
  static void wrapper(const void* data, size_t length, uint64_t seed, \
                      void* out) {                                    \
    hashbench_adapt_u64(fn, data, length, seed, out);                 \
  }

#ifdef __cplusplus
}
#endif

#endif /* HASHBENCH_PLUGIN_H_ */
