/* A plug-in with one broken descriptor field, chosen at build time by name
 * (-DBROKEN_abi, -DBROKEN_init, ...): each build is one refusal of the loader.
 * BROKEN_no_entry exports no hashbench_plugin_entry. */
#include <hashbench/plugin.h>
#include <stdint.h>
#include <string.h>

#ifdef BROKEN_no_entry
/* The entry point under another name. */
HASHBENCH_PLUGIN_EXPORT int hashbench_plugin_entry_point(void);
int hashbench_plugin_entry_point(void) { return 0; }
#else
static void kernel(const void* d, size_t n, uint64_t seed, void* out) {
  (void)d;
  (void)seed;
  memcpy(out, &n, 8);
}
#ifdef BROKEN_init
static int failing_init(void) { return 1; }
#endif
#ifdef BROKEN_endless_string
static char endless[5000];
#endif

#define K(name) \
  { name, kernel, 8, 0, 1, 0 }
static hashbench_kernel kernels[2] = {K("one"), K("two")};
static hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                  sizeof(hashbench_plugin),
                                  sizeof(hashbench_kernel),
                                  0,
                                  "refused",
                                  "1",
                                  "",
                                  0,
                                  1,
                                  kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
#if defined(BROKEN_abi)
  plugin.abi_version = 2;
#elif defined(BROKEN_struct_size)
  plugin.struct_size = 8;
#elif defined(BROKEN_kernel_size)
  plugin.kernel_size = 16;
#elif defined(BROKEN_no_kernels)
  plugin.kernel_count = 0;
#elif defined(BROKEN_null_function)
  kernels[0].hash = 0;
#elif defined(BROKEN_flags)
  kernels[0].flags = 4;
#elif defined(BROKEN_out_bytes_0)
  kernels[0].out_bytes = 0;
#elif defined(BROKEN_out_bytes_65)
  kernels[0].out_bytes = 65;
#elif defined(BROKEN_alignment_3)
  kernels[0].alignment = 3;
#elif defined(BROKEN_alignment_128)
  kernels[0].alignment = 128;
#elif defined(BROKEN_overread)
  kernels[0].overread = 4097;
#elif defined(BROKEN_init)
  plugin.init = failing_init;
#elif defined(BROKEN_empty_name)
  kernels[0].name = "";
#elif defined(BROKEN_long_name)
  kernels[0].name =
      "a234567890123456789012345678901234567890123456789012345678901234";
#elif defined(BROKEN_bad_name)
  kernels[0].name = "a b";
#elif defined(BROKEN_repeated_name)
  plugin.kernel_count = 2;
  kernels[1].name = "one";
#elif defined(BROKEN_outside_function)
  /* An address in no module at all. (The C library's abort would not do: on
   * Windows its address, taken here, is the import stub inside this DLL.) */
  kernels[0].hash = (hashbench_hash_fn)(uintptr_t)0x10000;
#elif defined(BROKEN_endless_string)
  memset(endless, 'a', sizeof endless);
  plugin.version = endless;
#elif defined(BROKEN_null_descriptor)
  return 0;
#else
#error "no BROKEN_<refusal> given, or one this file does not know"
#endif
  return &plugin;
}
#endif
