// The library file Linux loads: ELF, 64-bit, of this build's byte order and
// machine (kLinuxTarget), named so in a refusal.
#include "library_file.h"

namespace plugin_os {

std::string native_library_fault(std::span<const unsigned char> head,
                                 std::uint64_t file_size) {
  return elf_library_fault(head, file_size, kLinuxTarget);
}

}  // namespace plugin_os
