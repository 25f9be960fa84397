// The library file Windows loads: a PE DLL for x86-64, the one architecture
// the Windows build has.
#include "library_file.h"

namespace plugin_os {

std::string native_library_fault(std::span<const unsigned char> head,
                                 std::uint64_t file_size) {
  return pe_library_fault(head, file_size);
}

}  // namespace plugin_os
