// The loader's rules for a descriptor, in-process through accept_plugin: every
// refusal as one row (the fault, the one line it gives), each from an intact
// descriptor with a single field broken; and what a plug-in built against a
// later header, with larger structs, or with names at the longest allowed,
// loads as. A refusal leaves the kernels already loaded as they were and never
// runs the plug-in's init.
#include "loader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The file name that starts every error line.
constexpr char kFile[] = "mine.so";

// The three functions and foreign_hash fill with different values, so their bodies differ. The
// tests tell kernels apart by address, and a linker that merges identical functions could
// otherwise give two of them the same one.
void hash_one(const void*, std::size_t, std::uint64_t, void* out) {
  std::memset(out, 1, 8);
}
void hash_two(const void*, std::size_t, std::uint64_t, void* out) {
  std::memset(out, 2, 8);
}
void hash_three(const void*, std::size_t, std::uint64_t, void* out) {
  std::memset(out, 3, 8);
}
// A function of some other module.
void foreign_hash(const void*, std::size_t, std::uint64_t, void* out) {
  std::memset(out, 4, 8);
}

// The module test the real loader asks the system; here every function but
// foreign_hash lies in the plug-in.
bool in_plugin(const void*, const void* function) {
  // The first argument is ignored. A null function passes this test, so the rows with a null
  // function rely on the loader's own check for it.
  return function != reinterpret_cast<const void*>(foreign_hash);
}

// Shared by both init functions, which take no arguments and so have nowhere else to count. A test
// that reads it must set it to 0 just before the call it measures.
int init_calls = 0;
int counting_init() {
  ++init_calls;
  return 0;
}
// Counts before it reports failure by a nonzero return, so a test can tell a failed init from one
// that never ran.
int failing_init() {
  ++init_calls;
  return 1;
}

// Strings of a given length and ones with no end within 4 KB.
const std::string kName63(63, 'n');
// One byte over the longest name allowed; kName63 is accepted as a kernel's name and as a
// plug-in's.
const std::string kName64(64, 'n');
const std::string kLong4095(4095, 'v');  // its end is the 4096th byte
const std::string kLong4096(4096, 'v');  // its end is the 4097th
// Being static it starts as zeros and would read as an empty string until the fixture fills it.
// Once filled it has no terminator in its 5000 bytes, so a reader must stop by itself after 4096.
char endless[5000];                      // filled with non-zero bytes below

// An intact descriptor of two kernels, of which kernel_count says one; a row
// breaks one thing.
struct Descriptor {
  // The fields are name, function, out_bytes, flags, alignment and overread. The second kernel is
  // valid too but goes unseen until a row raises kernel_count to 2.
  hashbench_kernel kernels[2] = {{"one", hash_one, 8, 0, 1, 0},
                                 {"two", hash_two, 8, 0, 1, 0}};
  // The last field points at this object's own kernels array, so a Descriptor must not be copied:
  // the copy would still describe the original's kernels. With 8-byte pointers the two structs
  // take 64 and 32 bytes, the numbers the refusal lines spell out.
  hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                             sizeof(hashbench_plugin),
                             sizeof(hashbench_kernel),
                             0,
                             "mine",
                             "1.0",
                             "cc -O2",
                             counting_init,
                             1,
                             kernels};
  // A row cannot null the descriptor itself, so it sets this and the test then passes a null
  // pointer in place of the plug-in's address.
  bool null = false;  // the entry point returns null
};

// The row's breaks function edits a fresh Descriptor, and error is the whole rest of the line,
// compared exactly. The text in fault also becomes the test's name, so it must stay unique once
// punctuation is dropped.
struct Refusal {
  const char* fault;
  void (*breaks)(Descriptor&);
  const char* error;           // after "mine.so: "
  // Needed where the fault is not in the descriptor: a label repeats only if an earlier load has
  // already taken it.
  bool loaded_before = false;  // the same plug-in was accepted once already
};

// A fault in a kernel's name is reported by index alone, as "kernel 0:"; other kernel faults add
// the name, as "kernel 0 (one):". For flags only the unknown bits are printed, so bit 31 beside
// HASHBENCH_SEEDED gives 2147483648. A kernel_count of 2^63 times 32 bytes wraps to 0 in 64 bits,
// so the count has to be limited before any size is computed from it.
const Refusal REFUSALS[] = {
    {"a null descriptor", [](Descriptor& d) { d.null = true; },
     "hashbench_plugin_entry returned null"},
    {"ABI version 2", [](Descriptor& d) { d.plugin.abi_version = 2; },
     "ABI version 2, this program reads 1"},
    {"ABI version 0", [](Descriptor& d) { d.plugin.abi_version = 0; },
     "ABI version 0, this program reads 1"},
    {"struct_size 8", [](Descriptor& d) { d.plugin.struct_size = 8; },
     "struct_size 8 is smaller than version 1's 64"},
    {"struct_size one byte short",
     [](Descriptor& d) { d.plugin.struct_size = sizeof(hashbench_plugin) - 1; },
     "struct_size 63 is smaller than version 1's 64"},
    {"kernel_size 16", [](Descriptor& d) { d.plugin.kernel_size = 16; },
     "kernel_size 16 is smaller than version 1's 32"},
    {"kernel_size one byte short",
     [](Descriptor& d) { d.plugin.kernel_size = sizeof(hashbench_kernel) - 1; },
     "kernel_size 31 is smaller than version 1's 32"},
    {"no kernels", [](Descriptor& d) { d.plugin.kernel_count = 0; },
     "it has no kernels"},
    {"null kernels", [](Descriptor& d) { d.plugin.kernels = nullptr; },
     "it has no kernels"},
    {"kernel_count 4097", [](Descriptor& d) { d.plugin.kernel_count = 4097; },
     "kernel_count 4097 is more than 4096"},
    {"kernel_count 2^63",
     [](Descriptor& d) { d.plugin.kernel_count = std::size_t{1} << 63; },
     "kernel_count 9223372036854775808 is more than 4096"},
    {"a null function", [](Descriptor& d) { d.kernels[0].hash = nullptr; },
     "kernel 0 (one): the function is null"},
    {"the second kernel's function null",
     [](Descriptor& d) {
       // The loader looks at kernel 1 only when the count says 2; with the default of 1 the broken
       // entry would go unnoticed and the plug-in would load.
       d.plugin.kernel_count = 2;
       d.kernels[1].hash = nullptr;
     },
     "kernel 1 (two): the function is null"},
    {"flag bit 4", [](Descriptor& d) { d.kernels[0].flags = 4; },
     "kernel 0 (one): unknown flag bits 4"},
    {"flag bit 31 beside a known one",
     [](Descriptor& d) { d.kernels[0].flags = 0x80000000u | HASHBENCH_SEEDED; },
     "kernel 0 (one): unknown flag bits 2147483648"},
    {"out_bytes 0", [](Descriptor& d) { d.kernels[0].out_bytes = 0; },
     "kernel 0 (one): out_bytes 0 is not 1 to 64"},
    {"out_bytes 65", [](Descriptor& d) { d.kernels[0].out_bytes = 65; },
     "kernel 0 (one): out_bytes 65 is not 1 to 64"},
    {"alignment 0", [](Descriptor& d) { d.kernels[0].alignment = 0; },
     "kernel 0 (one): alignment 0 is not a power of two from 1 to 64"},
    {"alignment 3", [](Descriptor& d) { d.kernels[0].alignment = 3; },
     "kernel 0 (one): alignment 3 is not a power of two from 1 to 64"},
    {"alignment 128", [](Descriptor& d) { d.kernels[0].alignment = 128; },
     "kernel 0 (one): alignment 128 is not a power of two from 1 to 64"},
    {"overread 4097", [](Descriptor& d) { d.kernels[0].overread = 4097; },
     "kernel 0 (one): overread 4097 is more than 4096"},
    {"a function outside the plug-in",
     [](Descriptor& d) { d.kernels[0].hash = foreign_hash; },
     "kernel 0 (one): the function lies outside the plug-in"},
    {"an empty kernel name", [](Descriptor& d) { d.kernels[0].name = ""; },
     "kernel 0: the name '' is empty"},
    {"a null kernel name", [](Descriptor& d) { d.kernels[0].name = nullptr; },
     "kernel 0: the name '' is empty"},
    {"a kernel name of 64 bytes",
     [](Descriptor& d) { d.kernels[0].name = kName64.c_str(); },
     "kernel 0: the name "
     "'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
     "nnnnnnnn' is longer than 63 bytes"},
    {"a space in a kernel name",
     [](Descriptor& d) { d.kernels[0].name = "a b"; },
     "kernel 0: the name 'a b' has a character outside [A-Za-z0-9_.+-]"},
    {"a colon in a kernel name",
     [](Descriptor& d) { d.kernels[0].name = "mine:one"; },
     "kernel 0: the name 'mine:one' has a character outside [A-Za-z0-9_.+-]"},
    {"a repeated kernel name",
     [](Descriptor& d) {
       // Both kernels must be counted for the names to clash. The error falls on the later one,
       // index 1, since the first use of the name is valid.
       d.plugin.kernel_count = 2;
       d.kernels[1].name = "one";
     },
     "kernel 1 (one): the name is repeated"},
    {"a kernel name with no end within 4 KB",
     [](Descriptor& d) { d.kernels[0].name = endless; },
     "kernel 0: its name has no end within 4 KB"},
    {"an empty plug-in name", [](Descriptor& d) { d.plugin.name = ""; },
     "the plug-in's name '' is empty"},
    {"a null plug-in name", [](Descriptor& d) { d.plugin.name = nullptr; },
     "the plug-in's name '' is empty"},
    {"a plug-in name of 64 bytes",
     [](Descriptor& d) { d.plugin.name = kName64.c_str(); },
     "the plug-in's name "
     "'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn' is "
     "longer than 63 bytes"},
    {"a slash in the plug-in name",
     [](Descriptor& d) { d.plugin.name = "my/hash"; },
     "the plug-in's name 'my/hash' has a character outside [A-Za-z0-9_.+-]"},
    {"a plug-in name with no end within 4 KB",
     [](Descriptor& d) { d.plugin.name = endless; },
     "the plug-in's name has no end within 4 KB"},
    {"a version with no end within 4 KB",
     [](Descriptor& d) { d.plugin.version = endless; },
     "the version has no end within 4 KB"},
    {"a version of 4096 bytes",
     [](Descriptor& d) { d.plugin.version = kLong4096.c_str(); },
     "the version has no end within 4 KB"},
    {"a provenance with no end within 4 KB",
     [](Descriptor& d) { d.plugin.provenance = endless; },
     "the provenance has no end within 4 KB"},
    {"init returning nonzero",
     [](Descriptor& d) { d.plugin.init = failing_init; }, "its init failed"},
    {"its label given twice", [](Descriptor&) {},
     "the label 'mine' is given twice", true},
};

// Found by argument-dependent lookup, so that a failing row prints its fault and not the struct's
// bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.fault; }

// Makes a name GoogleTest accepts by dropping what is not a letter or digit and capitalizing the
// next word: "kernel_count 2^63" becomes KernelCount263. It takes a plain string, so the
// instantiation below wraps it in a lambda.
std::string test_name(const char* what) {
  std::string name;
  bool upper = true;
  for (const char* c = what; *c != 0; ++c) {
    const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                       (*c >= '0' && *c <= '9');
    // A run of several separators gives one word break, and leading ones leave nothing behind.
    if (!alnum) {
      upper = true;
      continue;
    }
    name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 32) : *c;
    upper = false;
  }
  return name;
}

// A kernel another plug-in loaded earlier, which a refusal must leave alone.
std::vector<LoadedKernel> earlier_plugin() {
  // Static, as is the descriptor below, so the storage outlives this call whatever the returned
  // kernels still refer to.
  static const hashbench_kernel kernels[] = {{"k", hash_three, 4, 0, 1, 0}};
  static const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                          sizeof(hashbench_plugin),
                                          sizeof(hashbench_kernel),
                                          0,
                                          "earlier",
                                          "2",
                                          "",
                                          nullptr,
                                          1,
                                          kernels};
  std::vector<LoadedKernel> loaded;
  std::string error;
  // The empty label makes the plug-in's own name the label, so the kernel is listed as earlier:k.
  // The check is EXPECT because GoogleTest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(accept_plugin(&plugin, "earlier.so", "", false, in_plugin,
                            nullptr, loaded, error))
      << error;
  return loaded;
}

class LoaderRefuses : public testing::TestWithParam<Refusal> {
 protected:
  // Runs once before the first row. The rows store only the address of endless, so filling it here
  // is early enough.
  static void SetUpTestSuite() { std::memset(endless, 'e', sizeof endless); }
};

TEST_P(LoaderRefuses, GivesItsOneLineAndLoadsNothing) {
  const Refusal& row = GetParam();
  // A new descriptor for each row, so one row's damage cannot reach the next.
  Descriptor d;
  row.breaks(d);
  std::vector<LoadedKernel> kernels = earlier_plugin();
  std::string error;
  // The same descriptor is accepted once under its own name, so the call under test fails on the
  // label alone.
  if (row.loaded_before) {
    ASSERT_TRUE(accept_plugin(&d.plugin, kFile, "", false, in_plugin, nullptr,
                              kernels, error))
        << error;
  }
  // Taken after the optional first load, so that the kernels it added count among those a refusal
  // must leave in place.
  const std::vector<LoadedKernel> before = kernels;
  // The optional first load has already run counting_init; without the reset that call would be
  // blamed on the refused one.
  init_calls = 0;
  error.clear();
  EXPECT_FALSE(accept_plugin(d.null ? nullptr : &d.plugin, kFile, "", false,
                             in_plugin, nullptr, kernels, error));
  EXPECT_EQ(error, std::string(kFile) + ": " + row.error);
  // The sizes must match before the loop, which indexes both vectors with the same i.
  ASSERT_EQ(kernels.size(), before.size());
  for (std::size_t i = 0; i < kernels.size(); ++i)
    EXPECT_EQ(kernels[i].full_name, before[i].full_name);
  // init runs last, once every rule is kept: only a failing init ran at all.
  EXPECT_EQ(init_calls, d.plugin.init == failing_init ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, LoaderRefuses,
                         testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<Refusal>& row) {
                           return test_name(row.param.fault);
                         });

// ---- Accepted ---------------------------------------------------------------

// What a later header might add to both structs: the version-1 fields first,
// then fields this loader does not know, filled with what would be refused
// (or crash) if read as a version-1 descriptor.
struct LaterKernel {
  // The first six fields must match hashbench_kernel in order and type, because the array is
  // handed over through a cast to that type.
  const char* name;
  hashbench_hash_fn hash;
  std::uint32_t out_bytes;
  std::uint32_t flags;
  std::uint32_t alignment;
  std::uint32_t overread;
  // A loader that stepped by version 1's 32 bytes would take this field for the next kernel's name
  // and added[0] for its function. In the first entry that name is empty, so the wrong step ends
  // in a refusal instead of going unnoticed.
  const char* added_name;
  std::uint64_t added[3];
};
struct LaterPlugin {
  // The version-1 part comes first, so its address is also the address of the larger struct.
  hashbench_plugin v1;
  std::uint64_t added[5];
};

// All bits set: no usable pointer, and as a 32-bit out_bytes, alignment or overread far over the
// limit.
constexpr std::uint64_t kJunk = 0xFFFFFFFFFFFFFFFFu;

TEST(LoaderAccepts, StepsThroughLargerKernelDescriptorsByTheirSize) {
  // With equal sizes, a loader that ignored kernel_size would pass this test as well.
  static_assert(sizeof(LaterKernel) > sizeof(hashbench_kernel));
  // The third kernel sits at the upper limits: 64 output bytes, alignment 64, overread 4096 and
  // both flags together. They are accepted here, while the refusal rows take 65, 128 and 4097.
  static const LaterKernel kernels[] = {
      {"one", hash_one, 8, HASHBENCH_SEEDED, 1, 0, "", {kJunk, kJunk, kJunk}},
      {"two", hash_two, 4, HASHBENCH_READ_LOOP, 16, 64, "a b", {kJunk, 0, 0}},
      {"three",
       hash_three,
       64,
       HASHBENCH_SEEDED | HASHBENCH_READ_LOOP,
       64,
       4096,
       nullptr,
       {0, kJunk, kJunk}},
  };
  LaterPlugin later = {};
  // Both size fields give the larger structs' sizes, which tells the loader how far to step;
  // kernel_count still counts kernels, not bytes.
  later.v1 = {HASHBENCH_PLUGIN_ABI,
              sizeof(LaterPlugin),
              sizeof(LaterKernel),
              0,
              "later",
              "3.1",
              "cc 99",
              counting_init,
              3,
              reinterpret_cast<const hashbench_kernel*>(kernels)};
  for (std::uint64_t& field : later.added) field = kJunk;

  // Starting from a list that is not empty shows that new kernels are appended behind the earlier
  // one.
  std::vector<LoadedKernel> loaded = earlier_plugin();
  std::string error;
  init_calls = 0;
  ASSERT_TRUE(accept_plugin(&later.v1, kFile, "", false, in_plugin, nullptr,
                            loaded, error))
      << error;
  // Once for the plug-in, not once for each of its three kernels.
  EXPECT_EQ(init_calls, 1);
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[0].full_name, "earlier:k");
  for (std::size_t i = 0; i < 3; ++i) {
    // Index 0 is the earlier plug-in's kernel, so the new ones start at 1.
    const LoadedKernel& k = loaded[i + 1];
    SCOPED_TRACE(kernels[i].name);
    EXPECT_EQ(k.name, kernels[i].name);
    EXPECT_EQ(k.full_name, std::string("later:") + kernels[i].name);
    EXPECT_EQ(k.label, "later");
    EXPECT_EQ(k.path, kFile);
    EXPECT_EQ(k.plugin_name, "later");
    EXPECT_EQ(k.plugin_version, "3.1");
    EXPECT_EQ(k.provenance, "cc 99");
    // The function pointer and the four numbers below come from the entry's version-1 part. If the
    // step were wrong, the second and third kernels would differ here.
    EXPECT_EQ(k.kernel.hash, kernels[i].hash);
    EXPECT_EQ(k.kernel.out_bytes, kernels[i].out_bytes);
    EXPECT_EQ(k.kernel.flags, kernels[i].flags);
    EXPECT_EQ(k.kernel.alignment, kernels[i].alignment);
    EXPECT_EQ(k.kernel.overread, kernels[i].overread);
  }
}

TEST(LoaderAccepts, NamesOf63BytesAndStringsEndingWithin4KB) {
  // The second name has a capital, a small letter, digits and the four permitted signs, so it
  // covers the whole set that the refusal line quotes.
  const hashbench_kernel kernels[] = {
      {kName63.c_str(), hash_one, 1, 0, 1, 0},
      {"A-z_0.9+", hash_two, 8, 0, 1, 0},
  };
  // A null init is allowed and simply means there is nothing to run.
  const hashbench_plugin plugin = {HASHBENCH_PLUGIN_ABI,
                                   sizeof(hashbench_plugin),
                                   sizeof(hashbench_kernel),
                                   0,
                                   kName63.c_str(),
                                   kLong4095.c_str(),
                                   kLong4095.c_str(),
                                   nullptr,
                                   2,
                                   kernels};
  std::vector<LoadedKernel> loaded;
  std::string error;
  ASSERT_TRUE(accept_plugin(&plugin, kFile, "", false, in_plugin, nullptr,
                            loaded, error))
      << error;
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].name, kName63);
  // The limit of 63 holds for label and kernel name separately; the joined name has 63 + 1 + 63 =
  // 127 bytes.
  EXPECT_EQ(loaded[0].full_name, kName63 + ":" + kName63);
  EXPECT_EQ(loaded[1].full_name, kName63 + ":A-z_0.9+");
  // The longest text allowed comes through whole, not cut short.
  EXPECT_EQ(loaded[0].plugin_version, kLong4095);
  EXPECT_EQ(loaded[0].provenance, kLong4095);
}

// A label of one's own replaces the plug-in's name, so one file loads twice
// under two labels; the built-in kernels keep their bare names.
TEST(LoaderAccepts, UnderALabelOfItsOwnOrBare) {
  Descriptor d;
  std::vector<LoadedKernel> loaded;
  std::string error;
  ASSERT_TRUE(accept_plugin(&d.plugin, kFile, "a", false, in_plugin, nullptr,
                            loaded, error))
      << error;
  // The descriptor and the file are the same as before; only the label has to differ for a second
  // load.
  ASSERT_TRUE(accept_plugin(&d.plugin, kFile, "b", false, in_plugin, nullptr,
                            loaded, error))
      << error;
  // The bare flag drops the prefix, and label and path stay empty even though a file text is
  // passed. With bare false, an empty label would have given mine:one.
  ASSERT_TRUE(accept_plugin(&d.plugin, "built-in kernels", "", true, nullptr,
                            nullptr, loaded, error))
      << error;
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].full_name, "a:one");
  EXPECT_EQ(loaded[1].full_name, "b:one");
  EXPECT_EQ(loaded[2].full_name, "one");
  EXPECT_EQ(loaded[2].label, "");
  EXPECT_EQ(loaded[2].path, "");
  // The clash is judged on the label in use, b, and the error names that label, not the plug-in's
  // own name.
  EXPECT_FALSE(accept_plugin(&d.plugin, kFile, "b", false, in_plugin, nullptr,
                             loaded, error));
  EXPECT_EQ(error, "mine.so: the label 'b' is given twice");
}

}  // namespace
