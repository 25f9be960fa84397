// The ELF of an aarch64 Linux build, of the build's byte order.
#include <elf.h>

#include <bit>

#include "library_file.h"

namespace plugin_os {

const ElfTarget kLinuxTarget = {
    EM_AARCH64, std::endian::native == std::endian::big, "Linux aarch64"};

}  // namespace plugin_os
