// The ELF of an x86-64 Linux build.
#include <elf.h>

#include "library_file.h"

namespace plugin_os {

const ElfTarget kLinuxTarget = {EM_X86_64, false, "Linux x86-64"};

}  // namespace plugin_os
