// Whether a file is a shared library of this system and architecture, read
// from its headers before the system's loader is given it: a file cut short or
// of another system can crash the loader (a truncated ELF file's segments are
// mapped past the file's end, and the first touch of them is a SIGBUS).
// library_file.cpp reads the file and holds both formats' checks over bytes;
// library_file_linux.cpp picks ELF and the build's machine,
// library_file_windows.cpp PE and x86-64.
#ifndef HASHBENCH_PLATFORM_LIBRARY_FILE_H_
#define HASHBENCH_PLATFORM_LIBRARY_FILE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace plugin_os {

// The most of a file that is read for its headers: headers that lie past it
// are refused.
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

// What is wrong with the regular file at `path` as a library of this system
// (one line without the file's name), or empty when it may be loaded.
std::string library_file_fault(const std::filesystem::path& path);

// The same over a file's first bytes, `head` (the whole file when it is at
// most kHeadBytes long), and its size in bytes.
std::string native_library_fault(std::span<const unsigned char> head,
                                 std::uint64_t file_size);

// The ELF checks: a 64-bit shared object of the byte order `big_endian` says
// and the machine `machine` (e_machine), its program headers and every
// loadable segment's bytes within the file. `system` names what is expected in
// a refusal ("Linux x86-64").
struct ElfTarget {
  std::uint16_t machine;
  bool big_endian;
  const char* system;
};
std::string elf_library_fault(std::span<const unsigned char> head,
                              std::uint64_t file_size, const ElfTarget& target);

// The ELF this build's Linux loads: its machine and byte order, one file per
// instruction set (elf_target_x86_64.cpp, elf_target_aarch64.cpp).
extern const ElfTarget kLinuxTarget;

// The PE checks: the MZ header, the PE signature, the x86-64 machine, the DLL
// characteristic, and the section table and every section's bytes within the
// file.
std::string pe_library_fault(std::span<const unsigned char> head,
                             std::uint64_t file_size);

}  // namespace plugin_os

#endif  // HASHBENCH_PLATFORM_LIBRARY_FILE_H_
