// The checks of a library file's headers (library_file.h), over byte buffers:
// a minimal intact ELF shared object and a minimal intact PE DLL, each row
// breaking one thing, and the one line each gives; then this build's own check
// over a real plug-in and a copy of it cut short, read from files.
#include "library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Stores the low bytes of value, least significant first unless big_endian is set: put(b, 18, 183,
// 2) writes b7, then 00. The size must not exceed 8, because shifting a 64-bit value by 64 or more
// is undefined. The checked at() throws when a field would end beyond the buffer, so a row that
// shortens the file must not patch past the cut.
void put(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t size,
         bool big_endian = false) {
  for (std::size_t i = 0; i < size; ++i) {
    // For a two-byte field the big-endian shifts are 8 then 0, so 62 becomes 00 3e; the
    // little-endian ones are 0 then 8, which gives 3e 00.
    const std::size_t shift = 8 * (big_endian ? size - 1 - i : i);
    bytes.at(at + i) = static_cast<unsigned char>(value >> shift);
  }
}

// An x86-64 shared object of 4096 bytes: the 64-byte header, two program
// headers at 64 (a PT_LOAD of the whole file, a PT_DYNAMIC at 0x800).
constexpr std::size_t kElfSize = 4096;
// The table follows the header directly and takes 2 * 56 = 112 bytes, so it ends at 176.
constexpr std::size_t kPhdr = 64;
// The byte-order mark in b[5] and the multi-byte fields obey the same flag, so either variant
// agrees with itself. The loadable segment covers bytes 0 to 4096, the whole file, which is why
// losing even the last byte is a fault.
Bytes elf_file(bool big_endian = false) {
  Bytes b(kElfSize, 0);
  const auto set = [&](std::size_t at, std::uint64_t v, std::size_t size) {
    put(b, at, v, size, big_endian);
  };
  // Single bytes read the same in either byte order, so the identification is stored without put.
  b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F';
  b[4] = 2;                   // ELFCLASS64
  b[5] = big_endian ? 2 : 1;  // ELFDATA2MSB or ELFDATA2LSB
  b[6] = 1;                   // EV_CURRENT
  set(16, 3, 2);              // ET_DYN
  set(18, 62, 2);             // EM_X86_64
  set(20, 1, 4);
  set(32, kPhdr, 8);  // e_phoff
  set(52, 64, 2);     // e_ehsize
  set(54, 56, 2);     // e_phentsize
  set(56, 2, 2);      // e_phnum
  set(kPhdr, 1, 4);   // PT_LOAD
  set(kPhdr + 8, 0, 8);
  set(kPhdr + 32, kElfSize, 8);  // p_filesz
  set(kPhdr + 40, kElfSize, 8);  // p_memsz
  set(kPhdr + 56, 2, 4);         // PT_DYNAMIC
  set(kPhdr + 56 + 8, 0x800, 8);
  set(kPhdr + 56 + 32, 0x100, 8);
  return b;
}

// An x86-64 DLL of 1536 bytes: the DOS header pointing at the PE signature at
// 0x80, the COFF header, a 240-byte optional header and two sections of 512
// bytes at 0x200 and 0x400.
constexpr std::size_t kPeSize = 0x600;
// This offset is itself stored in the DOS header, at 0x3c; the two must agree or the signature is
// not found.
constexpr std::size_t kPeSignature = 0x80;
constexpr std::size_t kCoff = kPeSignature + 4;
// The signature, the 20-byte COFF header and the optional header put the section table at 392. Its
// two 40-byte entries end at 472, before the first section's data at 512.
constexpr std::size_t kSections = kCoff + 20 + 240;
Bytes pe_file() {
  Bytes b(kPeSize, 0);
  b[0] = 'M', b[1] = 'Z';
  put(b, 0x3c, kPeSignature, 4);
  // The signature is four bytes; the last two are zero and come from the buffer's fill.
  b[kPeSignature] = 'P', b[kPeSignature + 1] = 'E';
  put(b, kCoff, 0x8664, 2);       // IMAGE_FILE_MACHINE_AMD64
  put(b, kCoff + 2, 2, 2);        // NumberOfSections
  put(b, kCoff + 16, 240, 2);     // SizeOfOptionalHeader
  put(b, kCoff + 18, 0x2022, 2);  // DLL, large address aware, executable
  put(b, kCoff + 20, 0x20b, 2);   // PE32+
  // The first section's data covers 0x200 to 0x400 and the second's 0x400 to 0x600. The second
  // ends exactly at the file's end, so a file one byte short already breaks it.
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = kSections + 40 * i;
    put(b, at + 8, 0x200, 4);              // VirtualSize
    put(b, at + 12, 0x1000 * (i + 1), 4);  // VirtualAddress
    put(b, at + 16, 0x200, 4);             // SizeOfRawData
    put(b, at + 20, 0x200 * (i + 1), 4);   // PointerToRawData
  }
  return b;
}

// The ELF machine number, whether files are big-endian, and the name that the error line quotes.
constexpr plugin_os::ElfTarget kX86 = {62, false, "Linux x86-64"};
constexpr plugin_os::ElfTarget kArm = {183, false, "Linux aarch64"};
// The machine number stays 62, so rows with this target differ from the x86-64 ones in byte order
// alone.
constexpr plugin_os::ElfTarget kBigX86 = {62, true, "Linux x86-64"};

enum class Format { kElf, kPe };

// A row starts from an intact image of its format, and breaks changes that image in place or
// replaces it whole. It is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct Case {
  const char* what;
  Format format;
  void (*breaks)(Bytes&);
  const char* fault;  // empty: accepted
  // The default lets most rows leave the target out. PE rows never use it, as the PE check takes
  // no target.
  const plugin_os::ElfTarget* target = &kX86;
};

// The bare line, with no reason after a colon, is for files too short to hold a header or without
// the magic.
constexpr char kNotElf[] = "not a Linux x86-64 shared library";
constexpr char kNotDll[] = "not a Windows x86-64 DLL";
constexpr char kElfCut[] =
    "not a complete shared library: a loadable segment runs past the file's "
    "end";
// With the table at 4040, the first entry ends exactly at 4096 and the second lies beyond, so the
// whole table has to be measured. At an offset of 2^64 - 9 the sum with 112 wraps to 103, which a
// plain comparison with the file size would let through.
constexpr char kElfHeadersCut[] =
    "not a complete shared library: its program headers run past the file's "
    "end";

// Rows at a limit come with a neighbour on its other side where the limit is inclusive. Several
// ends wrap: a segment at 2^64 - 17 with 4096 bytes sums to 4079, and a section at 0xffffff00 with
// 0x200 bytes sums to 0x100 in 32 bits. Both sums look as if they lay within the file.
const Case CASES[] = {
    {"an intact shared object", Format::kElf, [](Bytes&) {}, ""},
    {"an intact aarch64 shared object", Format::kElf,
     [](Bytes& b) { put(b, 18, 183, 2); }, "", &kArm},
    {"an intact big-endian shared object", Format::kElf,
     [](Bytes& b) { b = elf_file(true); }, "", &kBigX86},
    {"an empty file", Format::kElf, [](Bytes& b) { b.clear(); }, kNotElf},
    {"a header cut at 63 bytes", Format::kElf, [](Bytes& b) { b.resize(63); },
     kNotElf},
    {"a text file", Format::kElf,
     [](Bytes& b) {
       // These 30 bytes are shorter than a 64-byte header, besides lacking the magic.
       const std::string text = "not a library, a line of text\n";
       b.assign(text.begin(), text.end());
     },
     kNotElf},
    {"a wrong magic", Format::kElf, [](Bytes& b) { b[3] = 'G'; }, kNotElf},
    {"a Windows DLL", Format::kElf, [](Bytes& b) { b = pe_file(); },
     "not a Linux x86-64 shared library: a Windows file (MZ)"},
    {"a 32-bit ELF file", Format::kElf, [](Bytes& b) { b[4] = 1; },
     "not a Linux x86-64 shared library: not a 64-bit ELF file"},
    {"the other byte order", Format::kElf, [](Bytes& b) { b[5] = 2; },
     "not a Linux x86-64 shared library: an ELF file of the other byte order"},
    {"a little-endian file where big-endian is loaded", Format::kElf,
     [](Bytes&) {},
     "not a Linux x86-64 shared library: an ELF file of the other byte order",
     &kBigX86},
    {"an executable (ET_EXEC)", Format::kElf,
     [](Bytes& b) { put(b, 16, 2, 2); },
     "not a Linux x86-64 shared library: an ELF file of type 2, not a shared "
     "object"},
    {"an object file (ET_REL)", Format::kElf,
     [](Bytes& b) { put(b, 16, 1, 2); },
     "not a Linux x86-64 shared library: an ELF file of type 1, not a shared "
     "object"},
    {"an aarch64 library on x86-64", Format::kElf,
     [](Bytes& b) { put(b, 18, 183, 2); },
     "not a Linux x86-64 shared library: an ELF file for aarch64"},
    {"an x86-64 library on aarch64", Format::kElf, [](Bytes&) {},
     "not a Linux aarch64 shared library: an ELF file for x86-64", &kArm},
    {"a RISC-V library", Format::kElf, [](Bytes& b) { put(b, 18, 243, 2); },
     "not a Linux x86-64 shared library: an ELF file for machine 243"},
    {"no program headers", Format::kElf, [](Bytes& b) { put(b, 56, 0, 2); },
     "not a Linux x86-64 shared library: an ELF file with no program headers"},
    {"32-byte program headers", Format::kElf,
     [](Bytes& b) { put(b, 54, 32, 2); },
     "not a Linux x86-64 shared library: program headers of 32 bytes, not 56"},
    {"program headers past the end", Format::kElf,
     [](Bytes& b) { put(b, 32, kElfSize - 56, 8); }, kElfHeadersCut},
    {"program headers ending at the end", Format::kElf,
     [](Bytes& b) {
       // The table now covers 3984 to 4096 and ends exactly at the file's end, which is allowed.
       // The entries are copied there too, or the new offset would point at zeros.
       put(b, 32, kElfSize - 112, 8);
       std::copy(b.begin() + kPhdr, b.begin() + kPhdr + 112, b.end() - 112);
     },
     ""},
    {"a file cut inside its program headers", Format::kElf,
     [](Bytes& b) { b.resize(kPhdr + 100); }, kElfHeadersCut},
    {"program headers at an offset that wraps", Format::kElf,
     [](Bytes& b) { put(b, 32, ~std::uint64_t{0} - 8, 8); }, kElfHeadersCut},
    {"a file cut at 3000 bytes", Format::kElf, [](Bytes& b) { b.resize(3000); },
     kElfCut},
    {"a file one byte short", Format::kElf,
     [](Bytes& b) { b.resize(kElfSize - 1); }, kElfCut},
    {"a segment past the end", Format::kElf,
     [](Bytes& b) { put(b, kPhdr + 8, 1, 8); }, kElfCut},
    {"a segment whose end wraps", Format::kElf,
     [](Bytes& b) { put(b, kPhdr + 8, ~std::uint64_t{0} - 16, 8); }, kElfCut},
    {"a second loadable segment past the end", Format::kElf,
     [](Bytes& b) {
       // Retyped as PT_LOAD, the second entry keeps its 0x100 file bytes and now ends at 4352. The
       // first entry is still intact, so a check that stopped after one segment would miss this.
       put(b, kPhdr + 56, 1, 4);
       put(b, kPhdr + 56 + 8, kElfSize, 8);
     },
     kElfCut},
    {"a segment past the end that is not loaded", Format::kElf,
     [](Bytes& b) { put(b, kPhdr + 56 + 8, kElfSize, 8); }, ""},
    {"a segment with more memory than file bytes", Format::kElf,
     [](Bytes& b) { put(b, kPhdr + 40, 16 * kElfSize, 8); }, ""},

    {"an intact DLL", Format::kPe, [](Bytes&) {}, ""},
    {"an empty DLL", Format::kPe, [](Bytes& b) { b.clear(); }, kNotDll},
    {"a DOS header cut at 63 bytes", Format::kPe,
     [](Bytes& b) { b.resize(63); }, kNotDll},
    {"a text file as a DLL", Format::kPe,
     [](Bytes& b) {
       // The text begins with the DOS magic but is only 17 bytes long, so it gets the bare line
       // and not the one about a missing PE signature.
       const std::string text = "MZ is not enough\n";
       b.assign(text.begin(), text.end());
     },
     kNotDll},
    {"a Linux shared object", Format::kPe, [](Bytes& b) { b = elf_file(); },
     "not a Windows x86-64 DLL: an ELF file"},
    {"no PE signature", Format::kPe,
     [](Bytes& b) { b[kPeSignature + 1] = 'F'; },
     "not a Windows x86-64 DLL: no PE signature"},
    {"a PE offset past the end", Format::kPe,
     [](Bytes& b) { put(b, 0x3c, kPeSize - 8, 4); },
     "not a Windows x86-64 DLL: no PE signature"},
    {"a 32-bit DLL", Format::kPe, [](Bytes& b) { put(b, kCoff, 0x14c, 2); },
     "not a Windows x86-64 DLL: a PE file for x86"},
    {"an arm64 DLL", Format::kPe, [](Bytes& b) { put(b, kCoff, 0xaa64, 2); },
     "not a Windows x86-64 DLL: a PE file for arm64"},
    {"an unknown machine", Format::kPe,
     [](Bytes& b) { put(b, kCoff, 0x5064, 2); },
     "not a Windows x86-64 DLL: a PE file for machine 0x5064"},
    {"an executable", Format::kPe,
     [](Bytes& b) { put(b, kCoff + 18, 0x22, 2); },
     "not a Windows x86-64 DLL: a PE file that is not a DLL"},
    {"a section table past the end", Format::kPe,
     [](Bytes& b) { put(b, kCoff + 2, 60, 2); },
     "not a complete DLL: its section table runs past the file's end"},
    {"a DLL cut in its section table", Format::kPe,
     [](Bytes& b) { b.resize(kSections + 50); },
     "not a complete DLL: its section table runs past the file's end"},
    {"a DLL one byte short", Format::kPe,
     [](Bytes& b) { b.resize(kPeSize - 1); },
     "not a complete DLL: a section runs past the file's end"},
    {"a section whose end wraps", Format::kPe,
     [](Bytes& b) { put(b, kSections + 20, 0xffffff00, 4); },
     "not a complete DLL: a section runs past the file's end"},
    {"an empty section at the end", Format::kPe,
     [](Bytes& b) {
       // With no raw data the section takes no bytes of the file, so its offset, far past the end,
       // does not matter.
       put(b, kSections + 40 + 16, 0, 4);
       put(b, kSections + 40 + 20, 0xfffffff0, 4);
     },
     ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class LibraryFile : public testing::TestWithParam<Case> {};

TEST_P(LibraryFile, GivesItsLine) {
  const Case& c = GetParam();
  Bytes bytes = c.format == Format::kElf ? elf_file() : pe_file();
  c.breaks(bytes);
  // The buffer holds the whole file here, so its length also serves as the file size; the test of
  // the first megabyte passes two different numbers.
  const std::string fault =
      c.format == Format::kElf
          ? plugin_os::elf_library_fault(bytes, bytes.size(), *c.target)
          : plugin_os::pe_library_fault(bytes, bytes.size());
  EXPECT_EQ(fault, c.fault);
}

// GoogleTest wants unique names of letters, digits and underscores. Words are joined with
// capitals: "an executable (ET_EXEC)" becomes AnExecutableETEXEC. Two rows whose texts differ only
// in punctuation or spacing would collide.
std::string test_name(const testing::TestParamInfo<Case>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param.what; *c != 0; ++c) {
    const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                       (*c >= '0' && *c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    // In ASCII a capital lies 32 below its small letter. Digits and capitals are copied as they
    // are, and they too end the start of a word.
    name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 32) : *c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryFile, testing::ValuesIn(CASES),
                         test_name);

// Headers are read from the file's first MB only: headers past it are refused
// even when they lie within the file.
TEST(LibraryFile, HeadersPastTheFirstMegabyteAreRefused) {
  // The claimed file size is 2 MB while the buffer stops at the head, as when only the start of a
  // large file has been read.
  const std::uint64_t size = std::uint64_t{2} << 20;
  Bytes elf = elf_file();
  elf.resize(plugin_os::kHeadBytes);
  // The first entry fits in the head and the second falls just behind it. The table ends far below
  // 2 MB, so the fault must be about what is read and not about the file's end.
  put(elf, 32, plugin_os::kHeadBytes - 56, 8);
  EXPECT_EQ(plugin_os::elf_library_fault(elf, size, kX86),
            "its program headers lie past the first 1 MB, which is all that "
            "is read");
  Bytes pe = pe_file();
  pe.resize(plugin_os::kHeadBytes);
  // 30000 entries of 40 bytes take 1,200,000 bytes, past the first megabyte but still within the 2
  // MB file.
  put(pe, kCoff + 2, 30000, 2);
  EXPECT_EQ(plugin_os::pe_library_fault(pe, size),
            "its section table lies past the first 1 MB, which is all that is "
            "read");
}

// This build's own check takes the real test plug-in, beside the test, and
// refuses a copy of it cut at 3,000 bytes and an image of the other system.
TEST(LibraryFile, ThisSystemsCheckOfRealFiles) {
  const std::filesystem::path plugin = HASHBENCH_TEST_PLUGIN;
  ASSERT_TRUE(std::filesystem::is_regular_file(plugin)) << plugin;
  EXPECT_EQ(plugin_os::library_file_fault(plugin), "");

  std::ifstream in(plugin, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const Bytes whole((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  // The write below takes 3000 bytes from this buffer, so a shorter plug-in must stop the test
  // here.
  ASSERT_GT(whole.size(), 3000u);
  const std::filesystem::path cut = "library_file_test_cut.bin";
  {
    // The inner block closes the stream, and so flushes it, before the check opens the file.
    std::ofstream out(cut, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(whole.data()), 3000);
  }
  const std::string fault = plugin_os::library_file_fault(cut);
  // Only the start is compared, since the rest depends on the file format and on which part the
  // cut falls in.
  EXPECT_TRUE(fault.rfind("not a complete ", 0) == 0) << fault;
  // The error_code overload does not throw, so a copy that cannot be deleted does not fail the
  // test.
  std::error_code ec;
  std::filesystem::remove(cut, ec);

  // The plug-in's own first byte tells which format this build loads, so the test needs no
  // platform macro.
  const bool elf = whole[0] == 0x7f;
  const Bytes other = elf ? pe_file() : elf_file();
  const std::string other_fault =
      plugin_os::native_library_fault(other, other.size());
  EXPECT_TRUE(other_fault.rfind(elf ? "not a Linux " : "not a Windows ", 0) ==
              0)
      << other_fault;
  EXPECT_EQ(plugin_os::native_library_fault(whole, whole.size()), "");
}

TEST(LibraryFile, AnUnreadableFileIsSaidSo) {
  const std::string fault =
      plugin_os::library_file_fault("library_file_test_no_such_file.bin");
  // The file must not exist in the working directory; only the start of the line is fixed here.
  EXPECT_TRUE(fault.rfind("cannot be read", 0) == 0) << fault;
}

}  // namespace
