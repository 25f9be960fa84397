// A library file's headers, read with the standard library alone, and the ELF
// and PE checks over them. Every field is read byte by byte in the file's own
// order, and every offset is held to the file's size before it is used.
#include "library_file.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace plugin_os {

namespace {

using Bytes = std::span<const unsigned char>;

// An unsigned integer of `size` bytes at `at`, which the caller has held to
// the buffer.
std::uint64_t read_uint(Bytes bytes, std::size_t at, std::size_t size,
                        bool big_endian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // The most significant byte comes first in either order, so a little-endian field is walked
    // from its last byte down. The bytes 3e 00 give 0x00, then 0x3e, which is 62.
    const std::size_t byte = big_endian ? at + i : at + size - 1 - i;
    value = (value << 8) | bytes[byte];
  }
  return value;
}

// Whether [offset, offset + size) lies within `limit` bytes, without overflow.
bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
  // The subtraction comes after size <= limit, so it cannot wrap, where offset + size could for
  // values taken from a file. With a limit of 100 and a size of 40, offsets up to 60 pass.
  return size <= limit && offset <= limit - size;
}

// ELF: the 64-byte file header and 56-byte program headers of ELFCLASS64.
constexpr std::size_t kElfHeaderSize = 64;
constexpr std::size_t kElfProgramHeaderSize = 56;
constexpr unsigned char kElfClass64 = 2;
constexpr unsigned char kElfDataLittle = 1;
constexpr unsigned char kElfDataBig = 2;
constexpr std::uint64_t kElfSharedObject = 3;  // ET_DYN
constexpr std::uint64_t kElfLoad = 1;          // PT_LOAD

// Serves only the wording of a refusal: a machine not listed here is still refused by its number,
// as "machine 8".
std::string elf_machine_name(std::uint64_t machine) {
  switch (machine) {
    case 3:
      return "x86";
    case 40:
      return "32-bit Arm";
    case 62:
      return "x86-64";
    case 183:
      return "aarch64";
    default:
      return "machine " + std::to_string(machine);
  }
}

// PE: the DOS header's pointer to the PE signature, the COFF header after it
// and 40-byte section headers.
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeOffsetField = 0x3c;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint64_t kPeMachineAmd64 = 0x8664;
constexpr std::uint64_t kPeFileDll = 0x2000;

std::string pe_machine_name(std::uint64_t machine) {
  switch (machine) {
    case 0x14c:
      return "x86";
    case 0x1c4:
      return "32-bit Arm";
    case 0xaa64:
      return "arm64";
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      // Four digits, high to low, since the COFF machine field is 16 bits wide; leading zeros
      // stay, so 0x200 reads "0200".
      for (int shift = 12; shift >= 0; shift -= 4)
        hex += kHex[(machine >> shift) & 0xf];
      return "machine 0x" + hex;
    }
  }
}

bool elf_magic(Bytes head) {
  // The length is tested first, so that a shorter or empty head gives false and no byte past its
  // end is read.
  return head.size() >= 4 && head[0] == 0x7f && head[1] == 'E' &&
         head[2] == 'L' && head[3] == 'F';
}

bool mz_magic(Bytes head) {
  return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z';
}

}  // namespace

// One flat list of rules, read top to bottom, as the descriptor's.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::string elf_library_fault(Bytes head, std::uint64_t file_size,
                              const ElfTarget& target) {
  // Not const: the bare refusal is returned as it is.
  std::string wrong = std::string("not a ") + target.system + " shared library";
  // Past this test the head has at least 64 bytes, which covers every fixed offset read below (the
  // last is 56, two bytes long).
  if (head.size() < kElfHeaderSize || !elf_magic(head)) {
    if (mz_magic(head)) return wrong + ": a Windows file (MZ)";
    return wrong;
  }
  // The class is settled before the wider fields are read, because the offsets used for them are
  // those of the 64-bit header.
  if (head[4] != kElfClass64) return wrong + ": not a 64-bit ELF file";
  const unsigned char data = target.big_endian ? kElfDataBig : kElfDataLittle;
  // Class and byte order are single bytes, readable before the order is known; every read_uint
  // below relies on this match.
  if (head[5] != data) return wrong + ": an ELF file of the other byte order";
  const bool big = target.big_endian;
  const std::uint64_t type = read_uint(head, 16, 2, big);
  const std::uint64_t machine = read_uint(head, 18, 2, big);
  if (type != kElfSharedObject)
    return wrong + ": an ELF file of type " + std::to_string(type) +
           ", not a shared object";
  if (machine != target.machine)
    return wrong + ": an ELF file for " + elf_machine_name(machine);
  const std::uint64_t phoff = read_uint(head, 32, 8, big);
  const std::uint64_t phentsize = read_uint(head, 54, 2, big);
  const std::uint64_t phnum = read_uint(head, 56, 2, big);
  // Without this, the loop below would run zero times and the file would pass with no segment
  // checked.
  if (phnum == 0) return wrong + ": an ELF file with no program headers";
  // The table's size and the loop's step both use the constant 56, so a file with another entry
  // size would be read at wrong places.
  if (phentsize != kElfProgramHeaderSize)
    return wrong + ": program headers of " + std::to_string(phentsize) +
           " bytes, not 56";
  // The count is a 16-bit field, so the product is at most 65535 * 56 = 3669960 and cannot
  // overflow.
  const std::uint64_t table = phnum * kElfProgramHeaderSize;
  // Held to the file first and to the bytes read second, so that a truncated file and a table
  // merely too far in get different refusals. The second test is what lets the loop index the head
  // without further checks.
  if (!within(phoff, table, file_size))
    return "not a complete shared library: its program headers run past the "
           "file's end";
  if (!within(phoff, table, head.size()))
    return "its program headers lie past the first 1 MB, which is all that "
           "is read";
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const auto at = static_cast<std::size_t>(phoff + i * kElfProgramHeaderSize);
    // Other kinds of segment are passed over: the loadable ones are what the loader maps from the
    // file.
    if (read_uint(head, at, 4, big) != kElfLoad) continue;
    const std::uint64_t offset = read_uint(head, at + 8, 8, big);
    const std::uint64_t filesz = read_uint(head, at + 32, 8, big);
    // The size compared is the one in the file, not the one in memory, which may be larger because
    // the rest is zero-filled. An offset of 4096 with 1280 bytes needs a file of at least 5376.
    if (!within(offset, filesz, file_size))
      return "not a complete shared library: a loadable segment runs past the "
             "file's end";
  }
  return {};
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::string pe_library_fault(Bytes head, std::uint64_t file_size) {
  std::string wrong = "not a Windows x86-64 DLL";
  if (head.size() < kDosHeaderSize || !mz_magic(head)) {
    if (elf_magic(head)) return wrong + ": an ELF file";
    return wrong;
  }
  // The pointer takes the last four bytes of the 64-byte DOS header, so the size test above
  // already covers it. Its value comes from the file and may be anything.
  const std::uint64_t pe = read_uint(head, kPeOffsetField, 4, false);
  // The range test must stay first in this chain, as the signature bytes are indexed after it. It
  // spans the signature and the COFF header, 24 bytes, so the fixed reads from `coff` need no test
  // of their own.
  if (!within(pe, 4 + kCoffHeaderSize, head.size()) || head[pe] != 'P' ||
      head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0)
    return wrong + ": no PE signature";
  const auto coff = static_cast<std::size_t>(pe + 4);
  const std::uint64_t machine = read_uint(head, coff, 2, false);
  if (machine != kPeMachineAmd64)
    return wrong + ": a PE file for " + pe_machine_name(machine);
  const std::uint64_t characteristics = read_uint(head, coff + 18, 2, false);
  if ((characteristics & kPeFileDll) == 0)
    return wrong + ": a PE file that is not a DLL";
  const std::uint64_t sections = read_uint(head, coff + 2, 2, false);
  const std::uint64_t optional = read_uint(head, coff + 16, 2, false);
  // The section table follows the optional header, whose size the file states. With pe = 128, coff
  // is 132, and an optional header of 240 bytes puts the table at 392.
  const std::uint64_t table = coff + kCoffHeaderSize + optional;
  const std::uint64_t table_size = sections * kSectionHeaderSize;
  if (!within(table, table_size, file_size))
    return "not a complete DLL: its section table runs past the file's end";
  if (!within(table, table_size, head.size()))
    return "its section table lies past the first 1 MB, which is all that is "
           "read";
  for (std::uint64_t i = 0; i < sections; ++i) {
    const auto at = static_cast<std::size_t>(table + i * kSectionHeaderSize);
    const std::uint64_t size = read_uint(head, at + 16, 4, false);
    const std::uint64_t offset = read_uint(head, at + 20, 4, false);
    // A section with no bytes in the file, such as uninitialised data, has no meaningful offset,
    // so its offset is not judged.
    if (size != 0 && !within(offset, size, file_size))
      return "not a complete DLL: a section runs past the file's end";
  }
  return {};
}

std::string library_file_fault(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload reports a missing or unreadable file as a refusal instead of throwing.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return "cannot be read: " + ec.message();
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  // A 3 MB file has only its first 1 MB read, yet its full size is passed on, so that segments and
  // sections are still held to the real end.
  const std::uintmax_t wanted = size < kHeadBytes ? size : kHeadBytes;
  std::vector<unsigned char> head(static_cast<std::size_t>(wanted));
  in.read(reinterpret_cast<char*>(head.data()),
          static_cast<std::streamsize>(head.size()));
  // Fewer bytes than the size promised, as when the file shrinks in between, is a refusal. An
  // empty file passes here with 0 of 0 and is refused by the format check for its short header.
  if (static_cast<std::uintmax_t>(in.gcount()) != wanted)
    return "cannot be read";
  return native_library_fault(head, size);
}

}  // namespace plugin_os
