# Cross-compiling hashbench for 64-bit Windows with MinGW-w64 GCC (Debian's
# g++-mingw-w64-x86-64-posix) and running what it builds under Wine:
#
#   cmake --preset windows        # or: -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix threads variant of the compiler is the one whose libstdc++ has
# std::thread and std::mutex. libgcc, libstdc++ and winpthread are linked statically
# (-static), so the .exe needs only the system's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(mingw_triple x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_triple}-g++-posix ${mingw_triple}-g++ REQUIRED)
# GoogleTest, when built from its sources, is a C and C++ project.
find_program(CMAKE_C_COMPILER NAMES ${mingw_triple}-gcc-posix ${mingw_triple}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_triple}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Only the target's own libraries and headers; programs come from the host.
# (Appended to, so that a project can add its own roots, such as a prefix that
# hashbench was installed into: -DCMAKE_FIND_ROOT_PATH=<prefix>.)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests, test discovery and the consumer check run the .exe files through Wine, by way
# of tools/wine_run.sh, which launches a program once more only when Wine failed to
# start it. Debian's wine64 package keeps its loader out of PATH.
find_program(HASHBENCH_WINE NAMES wine64 wine HINTS /usr/lib/wine
             DOC "Wine, to run the Windows build's programs here")
get_filename_component(hashbench_wine_run ${CMAKE_CURRENT_LIST_DIR}/../tools/wine_run.sh ABSOLUTE)
if(HASHBENCH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${hashbench_wine_run} ${HASHBENCH_WINE})
endif()
