// Writes, in the current directory, files that are not plug-ins the loader may
// open, for the refusal tests (tests/check/):
//
//   not_libraries PLUGIN SUFFIX
//
// not_library_cut SUFFIX, PLUGIN's first 3,000 bytes; not_library_text SUFFIX,
// a line of text; not_library_folder SUFFIX, a folder; not_library_other
// SUFFIX, the headers of the other system's library (a PE DLL when PLUGIN is
// ELF, an x86-64 ELF shared object when it is not); and when PLUGIN is ELF,
// not_library_bad_dynamic SUFFIX, PLUGIN whole but with its dynamic section's
// address moved where nothing is mapped, which crashes the system's loader
// although every header lies within the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void put(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

// The headers of an x86-64 DLL with no sections.
Bytes pe_stub() {
  Bytes b(512, 0);
  b[0] = 'M', b[1] = 'Z';
  put(b, 0x3c, 0x40, 4);
  b[0x40] = 'P', b[0x41] = 'E';
  put(b, 0x44, 0x8664, 2);       // IMAGE_FILE_MACHINE_AMD64
  put(b, 0x44 + 16, 240, 2);     // SizeOfOptionalHeader
  put(b, 0x44 + 18, 0x2022, 2);  // a DLL
  put(b, 0x44 + 20, 0x20b, 2);   // PE32+
  return b;
}

// The header of an x86-64 ELF shared object with no program headers.
Bytes elf_stub() {
  Bytes b(64, 0);
  b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F';
  b[4] = 2, b[5] = 1, b[6] = 1;
  put(b, 16, 3, 2);   // ET_DYN
  put(b, 18, 62, 2);  // EM_X86_64
  put(b, 20, 1, 4);
  put(b, 52, 64, 2);
  put(b, 54, 56, 2);
  return b;
}

std::uint64_t get(const Bytes& bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes.at(at + i);
  return value;
}

// PLUGIN with its PT_DYNAMIC's p_vaddr at 1 GB; empty if it has none.
Bytes bad_dynamic(Bytes elf) {
  const std::uint64_t phoff = get(elf, 32, 8);
  const std::uint64_t phnum = get(elf, 56, 2);
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const auto at = static_cast<std::size_t>(phoff + 56 * i);
    if (get(elf, at, 4) != 2) continue;  // PT_DYNAMIC
    put(elf, at + 16, std::uint64_t{1} << 30, 8);
    return elf;
  }
  return {};
}

bool write(const std::string& name, const unsigned char* data,
           std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data),
            static_cast<std::streamsize>(size));
  out.close();
  if (!out)
    std::fprintf(stderr, "not_libraries: cannot write %s\n", name.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: not_libraries PLUGIN SUFFIX\n");
    return 2;
  }
  const std::string suffix = argv[2];
  std::ifstream in(argv[1], std::ios::binary);
  const Bytes plugin((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
  if (plugin.size() <= 3000) {
    std::fprintf(stderr, "not_libraries: %s has 3000 bytes or fewer\n",
                 argv[1]);
    return 1;
  }
  const std::string text = "a line of text, not a library\n";
  const Bytes other = plugin[0] == 0x7f ? pe_stub() : elf_stub();
  std::error_code ec;
  std::filesystem::create_directories("not_library_folder" + suffix, ec);
  if (ec) {
    std::fprintf(stderr, "not_libraries: no folder: %s\n",
                 ec.message().c_str());
    return 1;
  }
  const bool written =
      write("not_library_cut" + suffix, plugin.data(), 3000) &&
      write("not_library_text" + suffix,
            reinterpret_cast<const unsigned char*>(text.data()), text.size()) &&
      write("not_library_other" + suffix, other.data(), other.size());
  if (!written) return 1;
  if (plugin[0] != 0x7f) return 0;
  const Bytes crashing = bad_dynamic(plugin);
  if (crashing.empty()) {
    std::fprintf(stderr, "not_libraries: %s has no dynamic section\n", argv[1]);
    return 1;
  }
  return write("not_library_bad_dynamic" + suffix, crashing.data(),
               crashing.size())
             ? 0
             : 1;
}
