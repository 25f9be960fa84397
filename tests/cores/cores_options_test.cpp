// hashbench_cores's arguments and placement: every bad argument gives exit
// status 2 and one line (then the usage), the core counts a sweep takes, and
// the order in which threads take CPUs on machines of several shapes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "chosen_kernels.h"
#include "kernel_list.h"
#include "options.h"
#include "placement.h"
#include "run_cores.h"
#include "topology.h"

namespace {

// Splits at '\n'. A closing newline adds no extra entry and an empty text gives an empty vector,
// but a blank line in the middle stays as "", so a stray blank line in a message shows up in the
// count.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts cores, not CPUs: with `false`, thread_order keeps one PU of each core, as the "siblings
// adjacent" case shows with two entries for four PUs. The figure comes from the machine the test
// runs on, so expectations are built from it and not written as constants.
int usable_cores() {
  const Topology topology;
  return static_cast<int>(thread_order(topology.pus(), false).size());
}

struct BadArgument {
  std::vector<std::string> args;
  const char* says;  // a part of the one line
};

// Rows come in both spellings, "--option value" and "--option=value". Ranges are probed just
// outside their ends: -1 and 101 for --retries, 0 and 101 for --disturbed. "0" and "two" get
// different messages for --cores, since the first reads as a number and is refused for its value.
// "1,,2" has an empty item between its commas, quoted as ''.
const BadArgument BAD_ARGUMENTS[] = {
    {{"--cores", "0"}, "--cores: 0 cores"},
    {{"--cores", "two"}, "--cores: 'two' is not a core count"},
    {{"--cores", "1,,2"}, "--cores: '' is not a core count"},
    {{"--cores=-3"}, "--cores: '-3' is not a core count"},
    {{"--cores"}, "--cores needs a value"},
    {{"--kernels", "FNV1A_Talvane,MD5"}, "--kernels: no kernel is named 'MD5'"},
    {{"--blocks", "3MB"}, "--blocks: no block is '3MB'"},
    {{"--blocks", "levels", "--blocks", "16KB"},
     "--blocks: levels takes no fixed block beside it"},
    {{"--seconds", "0"}, "--seconds: '0' is not a number of seconds"},
    {{"--seconds", "1s"}, "--seconds: '1s' is not a number of seconds"},
    {{"--cell-timeout", "0"}, "--cell-timeout: '0' is not a number of seconds"},
    {{"--cell-timeout=1m"}, "--cell-timeout: '1m' is not a number of seconds"},
    {{"--bytes", "12X"}, "--bytes: '12X' is not a size"},
    {{"--bytes", "0"}, "--bytes: '0' is not a size"},
    {{"--seconds", "1", "--bytes", "1M"}, "exclude each other"},
    {{"--repeat", "0"}, "--repeat: '0' is not a count"},
    {{"--disturbed", "0"}, "--disturbed: '0' is not a percentage"},
    {{"--disturbed", "101"}, "--disturbed: '101' is not a percentage"},
    {{"--disturbed", "1%"}, "--disturbed: '1%' is not a percentage"},
    {{"--retries", "-1"}, "--retries: '-1' is not a count from 0 to 100"},
    {{"--retries", "101"}, "--retries: '101' is not a count from 0 to 100"},
    {{"--format", "xml"}, "--format: 'xml' is not table, csv or json"},
    {{"-o", ""}, "-o: the file name is empty"},
    {{"--frobnicate"}, "unknown option '--frobnicate'"},
    {{"16KB"}, "unexpected argument '16KB'"},
};

// The test's name: the arguments.
void PrintTo(const BadArgument& bad, std::ostream* os) {
  // The brackets keep an empty argument visible: {"-o", ""} prints as [-o][]. GoogleTest finds
  // PrintTo through the argument's namespace, so it must stay in the same one as BadArgument.
  for (const std::string& arg : bad.args) *os << '[' << arg << ']';
}

class BadArguments : public testing::TestWithParam<BadArgument> {};

TEST_P(BadArguments, ExitTwoWithOneLineAndTheUsage) {
  std::ostringstream out, err;
  EXPECT_EQ(run_cores(GetParam().args, out, err), 2);
  EXPECT_EQ(out.str(), "");
  const std::vector<std::string> lines = lines_of(err.str());
  // An ASSERT, because the checks below index lines[0] and lines[1], which would be out of bounds
  // with fewer lines.
  ASSERT_EQ(lines.size(), 2u) << err.str();
  // rfind with position 0 can match only at the very start, so this is a "starts with" test; find
  // on the next line accepts the text anywhere in the line.
  EXPECT_EQ(lines[0].rfind("hashbench_cores: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().says), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("usage: hashbench_cores ", 0), 0u) << lines[1];
}

INSTANTIATE_TEST_SUITE_P(Cases, BadArguments, testing::ValuesIn(BAD_ARGUMENTS));

TEST(Arguments, MoreCoresThanTheProcessMayUseExitTwo) {
  // One past what this machine allows: with 8 usable cores the argument is "1,9". The 1 would fit,
  // so the case also shows that one excessive count refuses the whole list.
  const std::string too_many = std::to_string(usable_cores() + 1);
  std::ostringstream out, err;
  EXPECT_EQ(run_cores({"--cores", "1," + too_many}, out, err), 2);
  const std::vector<std::string> lines = lines_of(err.str());
  ASSERT_EQ(lines.size(), 2u) << err.str();
  EXPECT_EQ(lines[0], "hashbench_cores: --cores: " + too_many +
                          " cores asked for, but this process may use " +
                          std::to_string(usable_cores()));
}

TEST(Arguments, HelpGoesToStandardOutput) {
  std::ostringstream out, err;
  EXPECT_EQ(run_cores({"--help"}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  for (const char* option :
       {"--cores LIST", "--kernels", "--blocks", "--seconds S", "--bytes SIZE",
        "--repeat N", "--disturbed PERCENT", "--retries N", "--smt", "--shared",
        "--format", "-o FILE", "--cell-timeout S"})
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
  // Where the preamble goes, as Output.TheTableHasABlockAfterEachBlocksSweep
  // and Output.CsvHasOneRowPerCellAsItCompletes find it.
  EXPECT_NE(out.str().find("in\ntable mode they go to standard output"),
            std::string::npos);
}

// The usage, the help and the error of a block of no size name the plan's
// blocks, smallest first.
TEST(Arguments, TheTextsNameThePlansBlocks) {
  std::string error;
  // The refusal is wanted for its side effect: it fills `error`, the third text searched below.
  EXPECT_FALSE(parse_options({"--blocks", "3MB"}, error));
  // The error separates the blocks with ", " and the usage and help with "," alone, so the
  // expected list depends on which text is being looked at. The initializer list holds copies,
  // hence the comparison by value.
  for (const std::string& text :
       {std::string(usage_line()), std::string(help_text()), error})
    EXPECT_NE(text.find(text == error ? "16KB, 128KB, 2MB, 64MB"
                                      : "16KB,128KB,2MB,64MB"),
              std::string::npos)
        << text;
}

// Two plug-ins' kernels beside the ten, as the loader lists them: "solo" in
// one, "both" in each, and one of the ten's names in the second.
void no_hash(const void*, std::size_t, std::uint64_t, void* out) {
  static_cast<unsigned char*>(out)[0] = 0;
}
const hashbench_kernel FIRST[] = {{"solo", no_hash, 1, 0, 1, 0},
                                  {"both", no_hash, 1, 0, 1, 0}};
const hashbench_kernel SECOND[] = {{"both", no_hash, 1, 0, 1, 0},
                                   {"XXH_256", no_hash, 1, 0, 1, 0}};
constexpr hashbench_plugin plugin_of(const char* name,
                                     const hashbench_kernel* kernels) {
  // The 2 matches the two entries in each of FIRST and SECOND and has to change with them. The
  // descriptor refers to the array passed in, so that array must outlive it; both have static
  // storage.
  return {HASHBENCH_PLUGIN_ABI,
          sizeof(hashbench_plugin),
          sizeof(hashbench_kernel),
          0,
          name,
          "1",
          "",
          nullptr,
          2,
          kernels};
}
const hashbench_plugin ONE = plugin_of("one", FIRST);
const hashbench_plugin TWO = plugin_of("two", SECOND);

struct Choice {
  const char* kernels;
  std::vector<std::string> chosen;  // their labels, in the run's order
  const char* says;                 // the error, if refused
};

// The result follows the list, not the request: "two:both,one:both" comes back as one:both,
// two:both. A bare name shared with a built-in picks the built-in, so XXH_256 needs no label while
// the plug-in's needs "two:". A bare name found only in several plug-ins is refused. A label
// limits the search to its own plug-in, which is why one:XXH_256 finds nothing.
const Choice CHOICES[] = {
    {"solo", {"one:solo"}, ""},
    {"two:both,one:both", {"one:both", "two:both"}, ""},
    {"XXH_256,two:XXH_256,solo", {"XXH_256", "one:solo", "two:XXH_256"}, ""},
    {"both",
     {},
     "--kernels: 'both' is the name of several kernels (one:both, two:both): "
     "name one as LABEL:NAME"},
    {"one:XXH_256", {}, "--kernels: no kernel is named 'one:XXH_256'"},
};

TEST(Arguments, KernelsAmongThePlugins) {
  for (const Choice& c : CHOICES) {
    SCOPED_TRACE(c.kernels);
    std::string error;
    // Parsing succeeds even for the rows refused later: with plug-ins given, names are settled by
    // choose_kernels, once the list is filled.
    auto options = parse_options(
        {"--plugin", "one.so", "--plugin", "two.so", "--kernels", c.kernels},
        error);
    ASSERT_TRUE(options) << error;
    // The order of these additions is the order the chosen labels are compared in: built-ins, then
    // ONE, then TWO.
    KernelList list;
    ASSERT_TRUE(add_builtins(list, error)) << error;
    ASSERT_TRUE(add_plugin_descriptor(list, &ONE, "one.so", "", error));
    ASSERT_TRUE(add_plugin_descriptor(list, &TWO, "two.so", "", error));
    std::vector<ListedKernel> kernels;
    const bool chosen = choose_kernels(*options, list, kernels, error);
    // A row with no text in `says` expects success. Otherwise the error need only begin with that
    // text.
    EXPECT_EQ(chosen, *c.says == 0) << error;
    if (!chosen) {
      EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
      continue;
    }
    std::vector<std::string> labels;
    for (const ListedKernel& k : kernels) labels.push_back(k.full_name);
    EXPECT_EQ(labels, c.chosen);
  }
}

// Each list is given out of order or with a repeat where that matters: the kernels come back
// swapped, and 8,2,8 becomes {2, 8}. The 1 that a sweep starts from is not added here but in
// team_sizes, as CoreCounts shows.
TEST(Arguments, ListsAreTakenInTableOrder) {
  std::string error;
  const auto options =
      parse_options({"--kernels", "CRC32_SlicingBy8K2,BURST_Read_4DWORDS",
                     "--blocks", "16kb,64MB", "--bytes", "3M", "--cores=8,2,8",
                     "--repeat", "5", "--format=json", "--smt", "--shared",
                     "-o", "x.json", "--disturbed", "2.5", "--retries=0"},
                    error);
  ASSERT_TRUE(options) << error;
  std::vector<std::string> kernels;
  for (const ListedKernel& k : chosen_kernels(*options))
    kernels.push_back(k.full_name);
  EXPECT_EQ(kernels, (std::vector<std::string>{"BURST_Read_4DWORDS",
                                               "CRC32_SlicingBy8K2"}));
  // Blocks are kept as indices into 16KB, 128KB, 2MB, 64MB, so 16kb and 64MB give 0 and 3; lower
  // case is accepted.
  EXPECT_EQ(options->blocks, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(options->bytes, 3u << 20);
  EXPECT_EQ(options->team_sizes, (std::vector<int>{2, 8}));
  EXPECT_EQ(options->repeat, 5);
  EXPECT_EQ(options->format, Format::kJson);
  EXPECT_TRUE(options->smt);
  EXPECT_TRUE(options->shared);
  EXPECT_EQ(options->output, "x.json");
  // 2.5 has an exact binary form, so plain equality holds without a tolerance.
  EXPECT_EQ(options->disturbed_percent, 2.5);
  EXPECT_EQ(options->retries, 0);
}

TEST(Arguments, ARunIsDisturbedPastOnePercentAndRetriedTwice) {
  std::string error;
  const auto options = parse_options({}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->disturbed_percent, 1.0);
  EXPECT_EQ(options->retries, 2);
}

struct CountsCase {
  std::vector<std::string> args;
  int usable;
  std::vector<int> counts;
};

// The usable count is passed in, so these results do not depend on the machine. Without --cores
// the counts double from 1 and end with the usable count: 15 gives 1, 2, 4, 8, 15, while 16 is
// already a power of two and appears once. "all" stands for the usable count, and 1 is added to a
// list that lacks it, so "4,2" becomes 1, 2, 4.
const CountsCase COUNTS_CASES[] = {
    {{}, 15, {1, 2, 4, 8, 15}},
    {{}, 16, {1, 2, 4, 8, 16}},
    {{}, 2, {1, 2}},
    {{}, 1, {1}},
    {{"--cores", "4,2"}, 15, {1, 2, 4}},
    {{"--cores", "all"}, 15, {1, 15}},
    {{"--cores", "3,all"}, 6, {1, 3, 6}},
    {{"--cores", "1"}, 15, {1}},
};

TEST(Arguments, CoreCounts) {
  for (const CountsCase& c : COUNTS_CASES) {
    std::string error;
    const auto options = parse_options(c.args, error);
    ASSERT_TRUE(options) << error;
    const auto counts = team_sizes(*options, c.usable, error);
    ASSERT_TRUE(counts) << error;
    EXPECT_EQ(*counts, c.counts) << c.usable << " usable";
  }
}

// Machines as lists of PUs: {cpu, core, l3, package}.
struct PlacementCase {
  const char* machine;
  std::vector<Pu> pus;
  bool smt;
  std::vector<int> order;  // CPU numbers
};

// Two packages of two cores with two SMT threads each, numbered as Linux
// does: the first thread of every core, then the siblings.
const std::vector<Pu> TWO_PACKAGES = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 1, 1},
                                      {3, 3, 1, 1}, {4, 0, 0, 0}, {5, 1, 0, 0},
                                      {6, 2, 1, 1}, {7, 3, 1, 1}};
// One package, two L3 domains (CCXs) of three cores, no SMT.
const std::vector<Pu> TWO_L3S = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0},
                                 {3, 3, 1, 0}, {4, 4, 1, 0}, {5, 5, 1, 0}};

// Threads alternate between packages, or between L3 domains, before filling either: TWO_L3S gives
// 0, 3, 1, 4, 2, 5. When one domain runs out the other supplies the rest, as in 1, 3, 4. SMT
// siblings come only after every core has one thread, and are recognised by core number, not CPU
// number: with adjacent siblings the order is 0, 2, then 1, 3.
const PlacementCase PLACEMENT_CASES[] = {
    {"one L3, no SMT",
     {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}},
     false,
     {0, 1, 2}},
    {"two packages", TWO_PACKAGES, false, {0, 2, 1, 3}},
    {"two packages, SMT", TWO_PACKAGES, true, {0, 2, 1, 3, 4, 6, 5, 7}},
    {"two L3s", TWO_L3S, false, {0, 3, 1, 4, 2, 5}},
    {"taskset -c 1,3,4",
     {{1, 1, 0, 0}, {3, 3, 1, 0}, {4, 4, 1, 0}},
     false,
     {1, 3, 4}},
    {"siblings adjacent",
     {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}},
     false,
     {0, 2}},
    {"siblings adjacent, SMT",
     {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}},
     true,
     {0, 2, 1, 3}},
};

TEST(Placement, ThreadOrder) {
  for (const PlacementCase& c : PLACEMENT_CASES) {
    std::vector<int> order;
    for (const Pu& pu : thread_order(c.pus, c.smt)) order.push_back(pu.cpu);
    EXPECT_EQ(order, c.order) << c.machine;
  }
  // Eight PUs share four core numbers, so siblings must not be counted twice.
  EXPECT_EQ(physical_cores(TWO_PACKAGES), 4);
}

}  // namespace
