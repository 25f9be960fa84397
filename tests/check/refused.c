/* A plug-in with one broken descriptor field, chosen by BROKEN at build time:
 * each build is one refusal of the loader. */
#include <hashbench/plugin.h>
#include <stdint.h>
#include <string.h>

static void kernel(const void* d, size_t n, uint64_t seed, void* out) {
  (void)d;
  (void)seed;
  memcpy(out, &n, 8);
}
static int failing_init(void) { return 1; }

static char endless[5000];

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

#ifndef NO_ENTRY
HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  switch (BROKEN) {
    case 1:
      plugin.abi_version = 2;
      break;
    case 2:
      plugin.struct_size = 8;
      break;
    case 3:
      plugin.kernel_size = 16;
      break;
    case 4:
      plugin.kernel_count = 0;
      break;
    case 5:
      kernels[0].hash = 0;
      break;
    case 6:
      kernels[0].flags = 4;
      break;
    case 7:
      kernels[0].out_bytes = 0;
      break;
    case 8:
      kernels[0].out_bytes = 65;
      break;
    case 9:
      kernels[0].alignment = 3;
      break;
    case 10:
      kernels[0].alignment = 128;
      break;
    case 11:
      kernels[0].overread = 4097;
      break;
    case 12:
      plugin.init = failing_init;
      break;
    case 13:
      kernels[0].name = "";
      break;
    case 14:
      kernels[0].name =
          "a234567890123456789012345678901234567890123456789012345678901234";
      break;
    case 15:
      kernels[0].name = "a b";
      break;
    case 16:
      plugin.kernel_count = 2;
      kernels[1].name = "one";
      break;
    case 17:
      /* An address in no module at all. (The C library's abort would not do:
       * on Windows its address, taken here, is the import stub inside this
       * DLL.) */
      kernels[0].hash = (hashbench_hash_fn)(uintptr_t)0x10000;
      break;
    case 18:
      memset(endless, 'a', sizeof endless);
      plugin.version = endless;
      break;
    case 19:
      return 0;
  }
  return &plugin;
}
#endif
