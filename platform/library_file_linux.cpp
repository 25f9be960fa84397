// The library file Linux loads: ELF, 64-bit, of this build's byte order and
// machine, named so in a refusal.
#include <elf.h>

#include <bit>

#include "library_file.h"

namespace plugin_os {

namespace {

#if defined(__x86_64__)
constexpr ElfTarget kTarget = {EM_X86_64, false, "Linux x86-64"};
#elif defined(__aarch64__)
constexpr ElfTarget kTarget = {
    EM_AARCH64, std::endian::native == std::endian::big, "Linux aarch64"};
#else
#error "no ELF machine is known for this architecture"
#endif

}  // namespace

std::string native_library_fault(std::span<const unsigned char> head,
                                 std::uint64_t file_size) {
  return elf_library_fault(head, file_size, kTarget);
}

}  // namespace plugin_os
