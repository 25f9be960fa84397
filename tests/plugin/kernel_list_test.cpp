// The kernel list, in process: how a name finds its kernel among the ten and
// two plug-ins described here, how kernels of one name under several labels
// group, and whether each entry fetches or hashes.
#include "kernel_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builtin.h"
#include "kernel_table.h"

namespace {

void no_hash(const void*, std::size_t, std::uint64_t, void* out) {
  static_cast<unsigned char*>(out)[0] = 0;
}

// "solo" in the first, "both" in each, and one of the ten's names and a read
// loop in the second.
const hashbench_kernel FIRST[] = {{"solo", no_hash, 1, 0, 1, 0},
                                  {"both", no_hash, 1, 0, 1, 0}};
const hashbench_kernel SECOND[] = {
    {"both", no_hash, 1, 0, 1, 0},
    {"XXH_256", no_hash, 1, 0, 1, 0},
    {"reader", no_hash, 1, HASHBENCH_READ_LOOP, 1, 0}};
constexpr hashbench_plugin plugin_of(const char* name,
                                     const hashbench_kernel* kernels,
                                     std::size_t count) {
  return {HASHBENCH_PLUGIN_ABI,
          sizeof(hashbench_plugin),
          sizeof(hashbench_kernel),
          0,
          name,
          "1",
          "by hand",
          nullptr,
          count,
          kernels};
}
const hashbench_plugin ONE = plugin_of("one", FIRST, 2);
const hashbench_plugin TWO = plugin_of("two", SECOND, 3);

// The ten, then one's kernels and two's.
KernelList ten_and_two() {
  KernelList list;
  std::string error;
  EXPECT_TRUE(add_builtins(list, error)) << error;
  EXPECT_TRUE(add_plugin_descriptor(list, &ONE, "one.so", "", error)) << error;
  EXPECT_TRUE(add_plugin_descriptor(list, &TWO, "two.so", "", error)) << error;
  return list;
}

struct Lookup {
  const char* name;
  const char* found;  // its full name; null: refused
  const char* says;   // the start of the error, when refused
};

const Lookup LOOKUPS[] = {
    // A built-in's bare name is the built-in, though two has an XXH_256.
    {"XXH_256", "XXH_256", ""},
    {"BURST_Read_4DWORDS", "BURST_Read_4DWORDS", ""},
    {"two:XXH_256", "two:XXH_256", ""},
    {"one:both", "one:both", ""},
    // A bare plug-in name, when no other kernel has it.
    {"solo", "one:solo", ""},
    {"reader", "two:reader", ""},
    {"both", nullptr,
     "'both' is the name of several kernels (one:both, two:both): name one "
     "as LABEL:NAME"},
    {"one:XXH_256", nullptr, "no kernel is named 'one:XXH_256' (the kernels: "},
    {"MD5", nullptr, "no kernel is named 'MD5' (the kernels: "},
    {"", nullptr, "no kernel is named '' (the kernels: "},
};

TEST(KernelList, FindFollowsTheNamingRule) {
  const KernelList list = ten_and_two();
  for (const Lookup& c : LOOKUPS) {
    SCOPED_TRACE(c.name);
    std::string error;
    const ListedKernel* k = find_kernel(list, c.name, error);
    if (c.found != nullptr) {
      ASSERT_NE(k, nullptr) << error;
      EXPECT_EQ(k->full_name, c.found);
    } else {
      EXPECT_EQ(k, nullptr);
      EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
  }
}

// Without the ten in the list (hashbench_check's plug-ins, hashbench_micro's
// builtin:NAME), one of their names still names no plug-in's kernel: two's
// XXH_256 is reached as two:XXH_256 alone.
TEST(KernelList, ABuiltInNameNeverNamesAPluginKernel) {
  KernelList list;
  std::string error;
  ASSERT_TRUE(add_plugin_descriptor(list, &TWO, "two.so", "", error)) << error;
  EXPECT_EQ(find_kernel(list, "XXH_256", error), nullptr);
  EXPECT_EQ(error.rfind("no kernel is named 'XXH_256' (the kernels: ", 0), 0u)
      << error;
  const ListedKernel* const k = find_kernel(list, "two:XXH_256", error);
  ASSERT_NE(k, nullptr) << error;
  EXPECT_EQ(k->full_name, "two:XXH_256");
  EXPECT_NE(find_kernel(list, "reader", error), nullptr) << error;
}

// An unknown name lists every kernel, in the list's order.
TEST(KernelList, AnUnknownNameListsEveryKernel) {
  const KernelList list = ten_and_two();
  std::string expected = "no kernel is named 'MD5' (the kernels: ";
  for (const KernelDef& def : KERNEL_TABLE)
    expected += std::string(def.name) + ", ";
  expected += "one:solo, one:both, two:both, two:XXH_256, two:reader)";
  std::string error;
  EXPECT_EQ(find_kernel(list, "MD5", error), nullptr);
  EXPECT_EQ(error, expected);
}

// The ten under their bare names are called through the kernel table; every
// other kernel, the ten's descriptors too, through its pointer.
TEST(KernelList, TheTenAreCalledThroughTheTableTheRestThroughPointers) {
  KernelList list;
  std::string error;
  ASSERT_TRUE(add_builtins(list, error)) << error;
  ASSERT_TRUE(add_builtin_descriptors(list, error)) << error;
  ASSERT_TRUE(add_plugin_descriptor(list, &ONE, "one.so", "", error)) << error;
  ASSERT_EQ(list.kernels.size(), 2 * KERNEL_COUNT + 2);
  for (std::size_t k = 0; k < KERNEL_COUNT; ++k) {
    const ListedKernel& bare = list.kernels[k];
    const ListedKernel& pointer = list.kernels[KERNEL_COUNT + k];
    EXPECT_EQ(bare.full_name, KERNEL_TABLE[k].name);
    EXPECT_EQ(bare.label, "");
    EXPECT_EQ(bare.path, "");
    EXPECT_EQ(bare.table_index, k);
    EXPECT_EQ(pointer.full_name,
              std::string("builtin:") + KERNEL_TABLE[k].name);
    EXPECT_EQ(pointer.label, "builtin");
    EXPECT_FALSE(pointer.in_table()) << pointer.full_name;
    EXPECT_EQ(pointer.descriptor.hash, builtin_plugin()->kernels[k].hash);
  }
  const ListedKernel& solo = list.kernels[2 * KERNEL_COUNT];
  EXPECT_EQ(solo.full_name, "one:solo");
  EXPECT_EQ(solo.plugin_name, "one");
  EXPECT_EQ(solo.plugin_version, "1");
  EXPECT_EQ(solo.provenance, "by hand");
  EXPECT_EQ(solo.path, "one.so");
  EXPECT_FALSE(solo.in_table());
  EXPECT_EQ(solo.descriptor.hash, &no_hash);
}

// Each of the ten fetches or hashes as the kernel table says, under its bare
// name and through its descriptor; a plug-in's kernel as its flag says.
TEST(KernelList, WhetherAKernelFetchesOrHashes) {
  KernelList list;
  std::string error;
  ASSERT_TRUE(add_builtins(list, error)) << error;
  ASSERT_TRUE(add_builtin_descriptors(list, error)) << error;
  ASSERT_TRUE(add_plugin_descriptor(list, &TWO, "two.so", "", error)) << error;
  for (std::size_t k = 0; k < KERNEL_COUNT; ++k) {
    SCOPED_TRACE(KERNEL_TABLE[k].name);
    EXPECT_EQ(list.kernels[k].action, KERNEL_TABLE[k].action);
    EXPECT_EQ(list.kernels[KERNEL_COUNT + k].action, KERNEL_TABLE[k].action);
  }
  const ListedKernel* reader = find_kernel(list, "two:reader", error);
  const ListedKernel* hash = find_kernel(list, "two:both", error);
  ASSERT_TRUE(reader != nullptr && hash != nullptr) << error;
  EXPECT_EQ(reader->action, Action::kFetches);
  EXPECT_EQ(hash->action, Action::kHashes);
}

// A refused plug-in leaves the list as it was.
TEST(KernelList, ARefusedPluginAddsNothing) {
  KernelList list = ten_and_two();
  const std::size_t before = list.kernels.size();
  std::string error;
  EXPECT_FALSE(add_plugin_descriptor(list, &ONE, "again.so", "two", error));
  EXPECT_EQ(error, "again.so: the label 'two' is given twice");
  EXPECT_FALSE(add_plugin(list, "no_such_plugin.so", error));
  EXPECT_EQ(error, "no_such_plugin.so: no such file");
  EXPECT_EQ(list.kernels.size(), before);
}

// The chosen kernels' names, grouped as they are measured.
std::vector<std::vector<std::string>> groups_of(
    const KernelList& list, const std::vector<std::string>& names) {
  std::vector<ListedKernel> chosen;
  for (const std::string& name : names) {
    std::string error;
    const ListedKernel* k = find_kernel(list, name, error);
    EXPECT_NE(k, nullptr) << error;
    if (k != nullptr) chosen.push_back(*k);
  }
  std::vector<std::vector<std::string>> groups;
  for (const std::vector<std::size_t>& group : name_groups(chosen)) {
    groups.emplace_back();
    for (const std::size_t i : group)
      groups.back().push_back(chosen[i].full_name);
  }
  return groups;
}

TEST(KernelList, OneNameUnderSeveralLabelsIsOneGroup) {
  KernelList list = ten_and_two();
  std::string error;
  ASSERT_TRUE(add_plugin_descriptor(list, &ONE, "three.so", "three", error))
      << error;
  struct Case {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> groups;
  };
  const Case cases[] = {
      {{"one:both", "two:both"}, {{"one:both", "two:both"}}},
      // In the order given: the first is the baseline.
      {{"two:both", "one:both"}, {{"two:both", "one:both"}}},
      {{"one:both", "one:solo", "three:both", "two:both"},
       {{"one:both", "three:both", "two:both"}, {"one:solo"}}},
      // A built-in under its bare name stays alone; a plug-in's kernel of the
      // same name is not its pair.
      {{"XXH_256", "two:XXH_256"}, {{"XXH_256"}, {"two:XXH_256"}}},
      {{"one:solo", "three:solo", "FNV1A_Talvane"},
       {{"one:solo", "three:solo"}, {"FNV1A_Talvane"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    EXPECT_EQ(groups_of(list, c.names), c.groups);
  }
}

}  // namespace
