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

/* The provenance's format, as hashbench_add_plugin writes it (and a cargo
 * build can, through its build script):
 *
 *   provenance = compiler " " version ", flags " flags ", sha256 " sums
 *   compiler   = the compiler's id, no space in it: GNU, Clang, rustc
 *   version    = its version, no space or comma: 12.2.0, 1.63.0
 *   flags      = flag *(" " flag)  -- each flag a run of bytes other than
 *                                     space, commas allowed: -Wl,-Bsymbolic
 *   sums       = sum *(", " sum)   -- one per source, in the build's order
 *   sum        = file " " 64 lowercase hex digits, the file's SHA-256
 *   file       = the source's name (or a path relative to the project),
 *                no ", " in it
 *
 * For example "Clang 14.0.6, flags -O2 -falign-loops=64 -fPIC
 * -fvisibility=hidden -Wl,-Bsymbolic, sha256 example_hash.c 3f...e1" (on one
 * line), or "rustc 1.63.0, flags -C opt-level=3 ..., sha256 src/lib.rs 9a...".
 * The flags end at the last ", sha256 ". A provenance outside this grammar
 * ("not recorded", a build's own note) is kept and shown as plain text. */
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

/* A kernel. `data` is never null, at length 0 too, so a kernel may make a
 * slice of it (Rust's slice::from_raw_parts needs a non-null pointer) or do
 * arithmetic on it. At length 0 it points into readable memory or right after
 * it (hashbench_check's read-bounds check puts it at the start of a no-access
 * page, less the overread); the kernel reads no byte of it but its
 * `overread`. */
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

/* The layout, for plug-ins in other languages that mirror the two structs
 * field by field (Rust's #[repr(C)], Zig's extern struct). It is the same on
 * the three targets: 8-byte pointers and size_t, 4-byte uint32_t, each field
 * at its natural alignment, no padding. A later version appends fields, so
 * the sizes grow and the offsets stay. */
#define HASHBENCH_KERNEL_SIZE 32
#define HASHBENCH_KERNEL_NAME_OFFSET 0
#define HASHBENCH_KERNEL_HASH_OFFSET 8
#define HASHBENCH_KERNEL_OUT_BYTES_OFFSET 16
#define HASHBENCH_KERNEL_FLAGS_OFFSET 20
#define HASHBENCH_KERNEL_ALIGNMENT_OFFSET 24
#define HASHBENCH_KERNEL_OVERREAD_OFFSET 28

#define HASHBENCH_PLUGIN_SIZE 64
#define HASHBENCH_PLUGIN_ABI_VERSION_OFFSET 0
#define HASHBENCH_PLUGIN_STRUCT_SIZE_OFFSET 4
#define HASHBENCH_PLUGIN_KERNEL_SIZE_OFFSET 8
#define HASHBENCH_PLUGIN_RESERVED_OFFSET 12
#define HASHBENCH_PLUGIN_NAME_OFFSET 16
#define HASHBENCH_PLUGIN_VERSION_OFFSET 24
#define HASHBENCH_PLUGIN_PROVENANCE_OFFSET 32
#define HASHBENCH_PLUGIN_INIT_OFFSET 40
#define HASHBENCH_PLUGIN_KERNEL_COUNT_OFFSET 48
#define HASHBENCH_PLUGIN_KERNELS_OFFSET 56

#ifdef __cplusplus
#define HASHBENCH_LAYOUT_(condition, text) static_assert(condition, text)
#else
#define HASHBENCH_LAYOUT_(condition, text) _Static_assert(condition, text)
#endif
/* clang-format off */
HASHBENCH_LAYOUT_(sizeof(hashbench_kernel) == HASHBENCH_KERNEL_SIZE, "hashbench_kernel's size");
HASHBENCH_LAYOUT_(offsetof(hashbench_kernel, name) == HASHBENCH_KERNEL_NAME_OFFSET, "hashbench_kernel.name");
HASHBENCH_LAYOUT_(offsetof(hashbench_kernel, hash) == HASHBENCH_KERNEL_HASH_OFFSET, "hashbench_kernel.hash");
HASHBENCH_LAYOUT_(offsetof(hashbench_kernel, out_bytes) == HASHBENCH_KERNEL_OUT_BYTES_OFFSET, "hashbench_kernel.out_bytes");
HASHBENCH_LAYOUT_(offsetof(hashbench_kernel, flags) == HASHBENCH_KERNEL_FLAGS_OFFSET, "hashbench_kernel.flags");
HASHBENCH_LAYOUT_(offsetof(hashbench_kernel, alignment) == HASHBENCH_KERNEL_ALIGNMENT_OFFSET, "hashbench_kernel.alignment");
HASHBENCH_LAYOUT_(offsetof(hashbench_kernel, overread) == HASHBENCH_KERNEL_OVERREAD_OFFSET, "hashbench_kernel.overread");
HASHBENCH_LAYOUT_(sizeof(hashbench_plugin) == HASHBENCH_PLUGIN_SIZE, "hashbench_plugin's size");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, abi_version) == HASHBENCH_PLUGIN_ABI_VERSION_OFFSET, "hashbench_plugin.abi_version");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, struct_size) == HASHBENCH_PLUGIN_STRUCT_SIZE_OFFSET, "hashbench_plugin.struct_size");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, kernel_size) == HASHBENCH_PLUGIN_KERNEL_SIZE_OFFSET, "hashbench_plugin.kernel_size");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, reserved) == HASHBENCH_PLUGIN_RESERVED_OFFSET, "hashbench_plugin.reserved");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, name) == HASHBENCH_PLUGIN_NAME_OFFSET, "hashbench_plugin.name");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, version) == HASHBENCH_PLUGIN_VERSION_OFFSET, "hashbench_plugin.version");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, provenance) == HASHBENCH_PLUGIN_PROVENANCE_OFFSET, "hashbench_plugin.provenance");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, init) == HASHBENCH_PLUGIN_INIT_OFFSET, "hashbench_plugin.init");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, kernel_count) == HASHBENCH_PLUGIN_KERNEL_COUNT_OFFSET, "hashbench_plugin.kernel_count");
HASHBENCH_LAYOUT_(offsetof(hashbench_plugin, kernels) == HASHBENCH_PLUGIN_KERNELS_OFFSET, "hashbench_plugin.kernels");
/* clang-format on */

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
