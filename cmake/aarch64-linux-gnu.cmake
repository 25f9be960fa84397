# Cross-building for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu),
# and running the tests under qemu-user. The target's libraries (GoogleTest, Google
# Benchmark, zlib, Boost, xxHash, hwloc) are Debian's arm64 multiarch packages, which install
# under /usr/lib/aarch64-linux-gnu beside the host's, and bring the target's C library
# and loader (libc6:arm64, /lib/ld-linux-aarch64.so.1) with them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The host's x86-64 libraries must not be found: only the target's directories and the
# cross toolchain's own. (Appended: a consumer test adds the prefix hashbench was
# installed into.)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config (hwloc, for hashbench_cores) reads the target's .pc files, not the host's.
# Debian's multiarch packages put them in the target's library directory; their paths
# are those of the running system, so no sysroot is prefixed.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# Every test, test discovery included, runs through the emulator. It finds the loader
# and libraries where the multiarch packages put them. Not with the cross toolchain's
# sysroot (-L /usr/aarch64-linux-gnu): under that, Debian's qemu-user 7.2 hangs in
# every fork() of a dynamically linked guest, and the end-to-end tests fork.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
