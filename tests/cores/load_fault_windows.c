/* A test plug-in whole in its headers whose DllMain faults as the system's
 * loader runs it: hashbench_cores's trial open, in the program started again,
 * sees the fault end the child and refuses the plug-in before the open for
 * good. */
#include <hashbench/plugin.h>
#include <windows.h>

static void keep(const void* data, size_t length, uint64_t seed, void* out) {
  (void)data;
  (void)length;
  memcpy(out, &seed, sizeof seed);
}

static const hashbench_kernel kernels[] = {
    {"keep", keep, 8, HASHBENCH_SEEDED, 1, 0},
};

static const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                        sizeof(hashbench_plugin),
                                        sizeof(hashbench_kernel),
                                        0,
                                        "load_fault",
                                        "1.0",
                                        HASHBENCH_PLUGIN_PROVENANCE,
                                        0,
                                        1,
                                        kernels};

HASHBENCH_PLUGIN_EXPORT const hashbench_plugin* hashbench_plugin_entry(void) {
  return &plugin;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  /* Address 0 at the process's attach. */
  if (reason == DLL_PROCESS_ATTACH)
    *(volatile int*)(UINT_PTR)(reason - DLL_PROCESS_ATTACH) = 1;
  return TRUE;
}
