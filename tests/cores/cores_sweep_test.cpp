// hashbench_cores's whole run against stand-in kernels: the memory check and
// the team's refusals through their seams, and the table, CSV and JSON Lines
// it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "both_writers.h"
#include "chosen_kernels.h"
#include "cores_standins.h"
#include "cpu.h"
#include "kernel_list.h"
#include "memory.h"
#include "options.h"
#include "output.h"
#include "pages.h"
#include "placement.h"
#include "run_cores.h"
#include "sweep.h"
#include "team.h"
#include "texts.h"
#include "topology.h"

namespace {

constexpr std::uint64_t kMB = std::uint64_t{1} << 20;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields between `separator`s, the empty last ones too.
std::vector<std::string> fields_of(const std::string& line, char separator) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == separator)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

int usable_cores() {
  const Topology topology;
  return static_cast<int>(thread_order(topology.pus(), false).size());
}

// The memory figure the check is handed, in place of the system's.
std::uint64_t handed_figure;
std::uint64_t handed() { return handed_figure; }

class MemoryCheck : public testing::Test {
 protected:
  void SetUp() override { memory_figure = handed; }
  void TearDown() override { memory_figure = available_memory; }
};

struct MemoryCase {
  std::vector<std::string> args;
  int most_threads;
  std::uint64_t available;
  const char* says;
};

const MemoryCase MEMORY_CASES[] = {
    {{"--blocks", "64MB"},
     2,
     96 * kMB,
     "2 cores with a 64MB block each need 128 MB, but 96 MB of memory is "
     "available: 1 core would fit"},
    {{"--blocks", "16KB,64MB"},
     15,
     14 * 64 * kMB,
     "15 cores with a 64MB block each need 960 MB, but 896 MB of memory is "
     "available: 14 cores would fit"},
    {{"--blocks", "64MB,2MB"},
     1,
     10 * kMB,
     "1 core with a 64MB block needs 64 MB, but 10 MB of memory is available: "
     "not even 1 core would fit"},
    {{"--shared", "--blocks", "64MB"},
     2,
     10 * kMB,
     "one shared 64MB block needs 64 MB, but 10 MB of memory is available"},
    // What fits: two 2 MB blocks in 5 MB, one shared 64 MB block in 65 MB.
    {{"--blocks", "2MB,16KB"}, 2, 5 * kMB, ""},
    {{"--shared", "--blocks", "64MB"}, 2, 65 * kMB, ""},
};

TEST(MemoryRefusal, OneLineSayingHowManyCoresWouldFit) {
  for (const MemoryCase& c : MEMORY_CASES) {
    std::string error;
    const auto options = parse_options(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(memory_refusal(*options, c.most_threads, c.available, 4096),
              c.says);
  }
}

// The program refuses before any kernel runs, with the line alone.
TEST_F(MemoryCheck, RefusesBeforeAnyKernelRuns) {
  handed_figure = 10 * kMB;
  forget_thread_calls();
  std::ostringstream out, err;
  EXPECT_EQ(run_cores({"--cores", "1", "--blocks", "64MB,2MB", "--kernels",
                       "FNV1A_Talvane", "--bytes", "64K"},
                      out, err),
            1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "hashbench_cores: 1 core with a 64MB block needs 64 MB, but 10 MB "
            "of memory is available: not even 1 core would fit\n");
  EXPECT_TRUE(thread_calls().empty()) << "a kernel ran before the check";
}

TEST_F(MemoryCheck, AcceptsWhatFits) {
  // Two cores' 2 MB blocks in 5 MB; one shared 64 MB block in 65 MB.
  const std::vector<std::string> cases[] = {
      {"--cores", "2", "--blocks", "2MB,16KB"},
      {"--cores", "2", "--blocks", "64MB", "--shared"}};
  handed_figure = 5 * kMB;
  if (usable_cores() < 2) GTEST_SKIP() << "needs 2 usable cores";
  for (const auto& given : cases) {
    std::vector<std::string> args = given;
    args.insert(args.end(), {"--kernels", "FNV1A_Talvane", "--bytes", "1",
                             "--format", "csv"});
    handed_figure = given.back() == "--shared" ? 65 * kMB : 5 * kMB;
    std::ostringstream out, err;
    EXPECT_EQ(run_cores(args, out, err), 0) << err.str();
  }
}

// A sweep of two kernels at two block sizes on 1 and 2 threads.
std::vector<std::string> small_sweep(const char* format) {
  return {"--cores",   usable_cores() >= 2 ? "2" : "1",
          "--blocks",  "16KB,128KB",
          "--kernels", "XXH_256,FNV1A_Talvane",
          "--bytes",   "256K",
          "--format",  format};
}

TEST(Output, CsvHasOneRowPerCellAsItCompletes) {
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(small_sweep("csv"), out, err), 0) << err.str();
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_FALSE(lines.empty());
  // Scripts read the columns by name or by position: a new one goes last.
  EXPECT_EQ(lines[0],
            "kernel,block,cores,threads,bytes_per_thread,seconds,gb_per_s,"
            "thread_gb_per_s_min,thread_gb_per_s_max,clock_ghz_one_core,"
            "clock_ghz,ceiling_gb_per_s,cpus,calls_per_thread,repeat,"
            "gb_per_s_min,gb_per_s_max,efficiency,of_ceiling,start_lag_us,"
            "shared,ceiling_loop,setup_ms,thread_bytes_per_cycle,plugin,"
            "plugin_version,provenance,gb_per_s_runs,block_bytes,l1d_bytes,"
            "l2_bytes,l3_bytes,pair_agrees,disturbed,retries,run_delay_pct,"
            "steal_pct,involuntary_switches,migrations,clock_ghz_before,"
            "clock_ghz_after,gb_per_s_concurrent,thread_rate_ratio");
  const std::vector<std::string> columns = fields_of(lines[0], ',');
  const int two = usable_cores() >= 2 ? 2 : 1;
  // The plan's order: 128 KB before 16 KB, the kernels as in the table.
  struct Expected {
    const char* kernel;
    const char* block;
    int threads;
    const char* bytes;
  };
  std::vector<Expected> expected;
  for (const char* block : {"128KB", "16KB"})
    for (const int threads :
         two == 2 ? std::vector<int>{1, 2} : std::vector<int>{1})
      for (const char* kernel : {"XXH_256", "FNV1A_Talvane"})
        expected.push_back({kernel, block, threads, "262144"});
  ASSERT_EQ(lines.size(), expected.size() + 1) << out.str();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::vector<std::string> f = fields_of(lines[i + 1], ',');
    ASSERT_EQ(f.size(), columns.size()) << lines[i + 1];
    EXPECT_EQ(f[0], expected[i].kernel);
    EXPECT_EQ(f[1], expected[i].block);
    EXPECT_EQ(f[2], std::to_string(expected[i].threads));  // cores
    EXPECT_EQ(f[3], std::to_string(expected[i].threads));  // threads
    EXPECT_EQ(f[4], expected[i].bytes);
    EXPECT_GT(std::stod(f[6]), 0) << "gb_per_s";
    EXPECT_GT(std::stod(f[11]), 0) << "ceiling_gb_per_s";
    EXPECT_EQ(fields_of(f[12], ';').size(),
              static_cast<std::size_t>(expected[i].threads))
        << "cpus " << f[12];
  }
  // The estimate first, then a progress line per cell.
  const std::vector<std::string> progress = lines_of(err.str());
  ASSERT_FALSE(progress.empty());
  EXPECT_NE(err.str().find("Estimated time: about "), std::string::npos);
  const std::string last = "cell " + std::to_string(expected.size()) + " of " +
                           std::to_string(expected.size()) + " ";
  EXPECT_EQ(progress.back().rfind(last, 0), 0u) << progress.back();
}

// A JSON value of the program's objects: a string, a number, true or false,
// or an array of numbers; `text` is the string, or the number or word as
// written, or the array's numbers joined by ';'. A null is a number with no
// text.
struct JsonValue {
  enum Kind { kString, kNumber, kBool, kArray } kind = kNumber;
  std::string text;
};

// One flat JSON object, its keys in order; nothing if `line` is not one.
std::optional<std::vector<std::pair<std::string, JsonValue>>> json_object(
    const std::string& line) {
  std::size_t at = 0;
  const auto eat = [&](char c) {
    if (at < line.size() && line[at] == c) return ++at, true;
    return false;
  };
  const auto string = [&](std::string& text) {
    if (!eat('"')) return false;
    const std::size_t end = line.find('"', at);
    if (end == std::string::npos) return false;
    text = line.substr(at, end - at);
    if (text.find('\\') != std::string::npos) return false;
    at = end + 1;
    return true;
  };
  const auto number = [&](std::string& text) {
    const std::size_t begin = at;
    eat('-');
    while (at < line.size() &&
           (std::isdigit(static_cast<unsigned char>(line[at])) != 0 ||
            line[at] == '.'))
      ++at;
    text = line.substr(begin, at - begin);
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
  };
  std::vector<std::pair<std::string, JsonValue>> object;
  if (!eat('{')) return std::nullopt;
  do {
    std::string key;
    JsonValue value;
    if (!string(key) || !eat(':')) return std::nullopt;
    if (line.compare(at, 4, "null") == 0) {
      // A reading the system does not give: the CSV's empty field.
      at += 4;
    } else if (line.compare(at, 4, "true") == 0 ||
               line.compare(at, 5, "false") == 0) {
      value = {JsonValue::kBool, line[at] == 't' ? "true" : "false"};
      at += value.text.size();
    } else if (line[at] == '"') {
      value.kind = JsonValue::kString;
      if (!string(value.text)) return std::nullopt;
    } else if (eat('[')) {
      value.kind = JsonValue::kArray;
      for (std::string item; !eat(']');) {
        if (!value.text.empty() && !eat(',')) return std::nullopt;
        if (!number(item)) return std::nullopt;
        value.text += (value.text.empty() ? "" : ";") + item;
      }
    } else if (!number(value.text)) {
      return std::nullopt;
    }
    object.emplace_back(key, value);
  } while (eat(','));
  if (!eat('}') || at != line.size()) return std::nullopt;
  return object;
}

TEST(Output, JsonLinesHaveOneObjectPerCell) {
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(small_sweep("json"), out, err), 0) << err.str();
  const std::vector<std::string> lines = lines_of(out.str());
  const std::size_t cells = usable_cores() >= 2 ? 8 : 4;
  ASSERT_EQ(lines.size(), cells) << out.str();
  for (const std::string& line : lines) {
    const auto object = json_object(line);
    ASSERT_TRUE(object) << "not one JSON object: " << line;
    // Every field, once, in order, of its kind.
    ASSERT_EQ(object->size(), FIELDS.size()) << line;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      const auto& [key, value] = (*object)[i];
      EXPECT_EQ(key, FIELDS[i].name);
      const JsonValue::Kind kind[] = {JsonValue::kNumber, JsonValue::kString,
                                      JsonValue::kArray, JsonValue::kBool};
      // A number a row may lack is null, a number with no text, in a row
      // that lacks it (the ten's rows have no pair).
      EXPECT_EQ(value.kind, kind[static_cast<int>(FIELDS[i].kind)]) << key;
    }
  }
}

// A sweep of `options` as run_cores makes one on this machine: every usable
// CPU in the threads' order, the team sizes the options ask for, the fixed
// blocks. `sweep` is null, with the reason in `error`, if the sizes cannot be
// had.
// The kernels are `kernels`, or those the options choose among the ten.
struct MachineSweep {
  explicit MachineSweep(const Options& options,
                        std::vector<ListedKernel> kernels = {})
      : order(thread_order(topology.pus(), false)) {
    if (kernels.empty()) kernels = chosen_kernels(options);
    if (const auto asked =
            team_sizes(options, static_cast<int>(order.size()), error)) {
      sizes = *asked;
      sweep = std::make_unique<Sweep>(
          options, std::move(kernels), topology, order, sizes,
          fixed_blocks(options, sizes.size()), progress);
    }
  }
  const Topology topology;
  const std::vector<Pu> order;
  std::vector<int> sizes;
  std::string error;
  std::ostringstream progress;
  std::unique_ptr<Sweep> sweep;
};

// One sweep, its rows written as CSV and as JSON: the two agree field for
// field; each cell's GB/s is its threads x bytes over its time, and a
// one-thread cell's efficiency is 1.
TEST(Output, CsvAndJsonAgreeFieldForFieldOnOneRun) {
  std::string error;
  std::vector<std::string> args = small_sweep("csv");
  args.insert(args.end(), {"--repeat", "2"});
  const auto options = parse_options(args, error);
  ASSERT_TRUE(options) << error;
  MachineSweep machine(*options);
  ASSERT_TRUE(machine.sweep) << machine.error;
  Sweep& sweep = *machine.sweep;
  ASSERT_TRUE(sweep.first_pass(error)) << error;
  BothWriters both;
  ASSERT_EQ(sweep.run(both, error), Ending::kDone) << error;

  const std::vector<std::string> csv = lines_of(both.csv.str());
  const std::vector<std::string> json = lines_of(both.json.str());
  ASSERT_EQ(csv.size(), json.size() + 1);
  ASSERT_EQ(json.size(), both.rows.size());
  EXPECT_EQ(fields_of(csv[0], ',').size(), FIELDS.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const std::vector<std::string> columns = fields_of(csv[0], ',');
    const std::vector<std::string> values = fields_of(csv[i + 1], ',');
    const auto object = json_object(json[i]);
    ASSERT_TRUE(object) << json[i];
    ASSERT_EQ(values.size(), object->size()) << csv[i + 1];
    for (std::size_t f = 0; f < values.size(); ++f) {
      const auto& [key, value] = (*object)[f];
      EXPECT_EQ(columns[f], key);
      const std::string expected = value.kind == JsonValue::kBool
                                       ? (value.text == "true" ? "1" : "0")
                                       : value.text;
      EXPECT_EQ(values[f], expected) << key << " of row " << i;
    }
    const Row& r = both.rows[i];
    EXPECT_DOUBLE_EQ(
        r.gb_per_s,
        r.threads * static_cast<double>(r.bytes_per_thread) / r.seconds * 1e-9);
    EXPECT_GE(r.gb_per_s, r.gb_per_s_min);
    EXPECT_LE(r.gb_per_s, r.gb_per_s_max);
    // Bytes per cycle of a thread's core at the all-core clock.
    const auto column =
        std::find(columns.begin(), columns.end(), "thread_bytes_per_cycle");
    ASSERT_NE(column, columns.end());
    const std::string& per_cycle =
        values[static_cast<std::size_t>(column - columns.begin())];
    // Printed with three decimals: within one unit of the last (a half may
    // round either way).
    EXPECT_NEAR(std::stod(per_cycle), r.gb_per_s / r.threads / r.clock_ghz,
                1e-3)
        << per_cycle;
    if (r.threads == 1) {
      EXPECT_EQ(r.efficiency, 1.0) << r.kernel;
      EXPECT_EQ(values[17], "1.0000");
    }
  }
}

// A team that cannot be pinned, or whose pages cannot be had, stops the run
// with exit status 1 and its reason, before any kernel is timed.
bool refuse_pinning(const Topology&, int cpu, std::string& why) {
  why = "CPU " + std::to_string(cpu) + " refused";
  return false;
}
void* no_pages(std::size_t) { return nullptr; }

TEST(Refusals, ATeamThatCannotBePinnedOrHaveItsMemory) {
  const int first = thread_order(Topology().pus(), false).front().cpu;
  struct Case {
    bool pin;
    bool pages;
    const char* shared;
    std::string says;
  };
  const Case cases[] = {
      {false, true, "", "CPU " + std::to_string(first) + " refused"},
      {true, false, "", "no memory for a thread's block"},
      {true, false, "--shared", "no memory for the shared block"},
  };
  const auto saved_pin = pin_thread;
  const auto saved_pages = take_pages;
  for (const Case& c : cases) {
    pin_thread = c.pin ? pin_thread : refuse_pinning;
    take_pages = c.pages ? take_pages : no_pages;
    // The CPUs as given: the first is thread_order's, whatever other work
    // keeps busy.
    std::vector<std::string> args = {"--cores", "1",         "--blocks",
                                     "16KB",    "--kernels", "FNV1A_Talvane",
                                     "--bytes", "16K",       "--cpus-as-given"};
    if (*c.shared != 0) args.push_back(c.shared);
    forget_thread_calls();
    std::ostringstream out, err;
    const int status = run_cores(args, out, err);
    const std::vector<ThreadCalls> calls = thread_calls();
    pin_thread = saved_pin;
    take_pages = saved_pages;
    EXPECT_EQ(status, 1) << c.says;
    EXPECT_EQ(err.str(), "hashbench_cores: " + c.says + "\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(calls.empty()) << c.says;
  }
}

// A plug-in kernel's stand-in, described as a plug-in describes its kernels.
const hashbench_kernel STANDIN_KERNELS[] = {
    {"counted", standin_plugin_kernel, 64, 0, 1, 100}};
const hashbench_plugin STANDIN_PLUGIN = {HASHBENCH_PLUGIN_ABI,
                                         sizeof(hashbench_plugin),
                                         sizeof(hashbench_kernel),
                                         0,
                                         "stand",
                                         "2.1",
                                         "by hand",
                                         nullptr,
                                         1,
                                         STANDIN_KERNELS};

// Each row's calls, since the row before.
class CallsPerRow : public Writer {
 public:
  void row(const Row& r) override {
    rows.push_back(r);
    calls.push_back(thread_calls());
    forget_thread_calls();
  }
  std::vector<Row> rows;
  std::vector<std::vector<ThreadCalls>> calls;
};

// Every thread takes its own pages, at once.
std::mutex asked_lock;
std::vector<std::size_t> asked_pages;
void* counted_pages(std::size_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(asked_lock);
    asked_pages.push_back(bytes);
  }
  return allocate_pages(bytes);
}

// A plug-in kernel in a whole sweep: on every team each thread makes exactly
// its calls, warm-up and timed, each over the block's bytes, with seed 0 and
// the `out` of its own slot; its block has the kernel's overread after it.
TEST(PluginKernel, EveryThreadMakesItsCallsOverItsBytes) {
  std::string error;
  const int two = usable_cores() >= 2 ? 2 : 1;
  auto options = parse_options({"--cores", std::to_string(two), "--blocks",
                                "16KB", "--bytes", "48K", "--repeat", "2"},
                               error);
  ASSERT_TRUE(options) << error;
  KernelList list;
  ASSERT_TRUE(add_builtins(list, error)) << error;
  ASSERT_TRUE(
      add_plugin_descriptor(list, &STANDIN_PLUGIN, "stand.so", "", error))
      << error;
  options->kernel_names = {"counted"};
  std::vector<ListedKernel> kernels;
  ASSERT_TRUE(choose_kernels(*options, list, kernels, error)) << error;
  MachineSweep machine(*options, kernels);
  ASSERT_TRUE(machine.sweep) << machine.error;
  Sweep& sweep = *machine.sweep;
  asked_pages.clear();
  const auto saved_pages = take_pages;
  take_pages = counted_pages;
  const bool planned = sweep.first_pass(error);
  forget_thread_calls();
  CallsPerRow writer;
  const bool ran = planned && sweep.run(writer, error) == Ending::kDone;
  take_pages = saved_pages;
  ASSERT_TRUE(ran) << error;

  const std::size_t page = page_size();
  const std::size_t with_slack = (0x4000 + 100 + page - 1) / page * page;
  for (const std::size_t bytes : asked_pages) EXPECT_EQ(bytes, with_slack);
  ASSERT_EQ(writer.rows.size(), machine.sizes.size());
  for (std::size_t i = 0; i < writer.rows.size(); ++i) {
    const Row& r = writer.rows[i];
    EXPECT_EQ(r.kernel, "stand:counted");
    EXPECT_EQ(r.plugin, "stand");
    EXPECT_EQ(r.plugin_version, "2.1");
    EXPECT_EQ(r.provenance, "by hand");
    EXPECT_EQ(r.calls_per_thread, 3u);  // 48 KB in 16 KB calls
    EXPECT_EQ(r.bytes_per_thread, 3u * 0x4000);
    // Two runs, each a warm-up call and its three timed ones.
    const std::vector<ThreadCalls>& calls = writer.calls[i];
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(r.threads));
    std::set<const void*> outs;
    for (const ThreadCalls& t : calls) {
      EXPECT_STREQ(t.kernel, "plugin");
      EXPECT_FALSE(t.mixed);
      EXPECT_EQ(t.calls, 2u * (1 + 3));
      EXPECT_EQ(t.bytes, 2u * (1 + 3) * 0x4000);
      EXPECT_EQ(t.length, 0x4000u);
      EXPECT_EQ(t.seed, 0u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.out) % 16, 0u);
      outs.insert(t.out);
    }
    EXPECT_EQ(outs.size(), calls.size()) << "one out per thread";
  }
}

TEST(Output, TheTableHasABlockAfterEachBlocksSweep) {
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(small_sweep("table"), out, err), 0) << err.str();
  const std::string table = out.str();
  const std::size_t first = table.find("\n128KB block, each thread its own");
  const std::size_t second = table.find("\n16KB block, each thread its own");
  ASSERT_NE(first, std::string::npos) << table;
  ASSERT_NE(second, std::string::npos) << table;
  EXPECT_LT(first, second);
  EXPECT_EQ(table.rfind("hashbench_cores: 2 kernels x blocks 128KB,16KB", 0),
            0u)
      << table;
  for (const char* row :
       {"\nXXH_256 ", "\nFNV1A_Talvane ", "\nread ceiling (",
        "\ncore clock GHz, 1 / all", "\nslowest/fastest thread",
        "\nCPUs, as each thread saw itself:\n  1 thread: "})
    EXPECT_NE(table.find(row, second), std::string::npos) << row;
  // The table on standard output has the preamble; standard error has only
  // the progress.
  EXPECT_EQ(err.str().find("Estimated time"), std::string::npos);
}

TEST(Output, DashOWritesTheFileAndNothingToStandardOutput) {
  const std::string path = "cores_sweep_test_output.csv";
  std::vector<std::string> args = small_sweep("csv");
  args.insert(args.end(), {"-o", path});
  std::ostringstream out, err;
  ASSERT_EQ(run_cores(args, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "");
  std::ifstream file(path);
  std::string header;
  ASSERT_TRUE(std::getline(file, header));
  EXPECT_EQ(header.rfind("kernel,block,cores,threads,", 0), 0u);
  file.close();
  std::remove(path.c_str());
}

// Two builds of one hash, as two plug-ins: every call of either writes down
// its build, thread, CPU and bytes. Build b takes three times as long a call,
// so that a plan of its own would make fewer calls than a's.
struct TwinCall {
  char build;
  std::thread::id thread;
  int cpu;
  const void* data;
  std::size_t length;
};
std::mutex twin_lock;
std::vector<TwinCall> twin_calls;

void twin_call(char build, const void* data, std::size_t length,
               std::uint64_t ns) {
  const std::uint64_t until = ThreadSlot::now() + ns;
  while (ThreadSlot::now() < until) {
  }
  const std::lock_guard<std::mutex> lock(twin_lock);
  twin_calls.push_back(
      {build, std::this_thread::get_id(), current_cpu(), data, length});
}
void twin_a(const void* data, std::size_t length, std::uint64_t, void* out) {
  twin_call('a', data, length, 5000);
  std::memset(out, 0, 8);
}
void twin_b(const void* data, std::size_t length, std::uint64_t, void* out) {
  twin_call('b', data, length, 15000);
  std::memset(out, 0, 8);
}
const hashbench_kernel TWIN_A[] = {{"twin", twin_a, 8, 0, 1, 0},
                                   {"solo", twin_a, 8, 0, 1, 0}};
const hashbench_kernel TWIN_B[] = {{"twin", twin_b, 8, 0, 1, 0}};
const hashbench_plugin TWIN_PLUGINS[] = {
    {HASHBENCH_PLUGIN_ABI, sizeof(hashbench_plugin), sizeof(hashbench_kernel),
     0, "twin", "1", "slow build", nullptr, 2, TWIN_A},
    {HASHBENCH_PLUGIN_ABI, sizeof(hashbench_plugin), sizeof(hashbench_kernel),
     0, "twin", "2", "fast build", nullptr, 1, TWIN_B}};

// Options with the twin plug-ins loaded under `labels` (each label's plug-in
// in turn, a's then b's) and `kernels` chosen.
struct Twins {
  Options options;
  std::vector<ListedKernel> kernels;
};
std::optional<Twins> with_twins(std::vector<std::string> args,
                                const std::vector<std::string>& labels,
                                std::vector<std::string> kernels) {
  std::string error;
  auto options = parse_options(args, error);
  EXPECT_TRUE(options) << error;
  if (!options) return std::nullopt;
  KernelList list;
  EXPECT_TRUE(add_builtins(list, error)) << error;
  for (std::size_t i = 0; i < labels.size(); ++i)
    EXPECT_TRUE(add_plugin_descriptor(list, &TWIN_PLUGINS[i % 2],
                                      labels[i] + ".so", labels[i], error))
        << error;
  options->kernel_names = std::move(kernels);
  Twins twins{*options, {}};
  EXPECT_TRUE(choose_kernels(twins.options, list, twins.kernels, error))
      << error;
  return twins;
}

// The kernels of one NAME under several labels are grouped in label order,
// the others alone; an odd --repeat warns only when there is a group.
TEST(Pairs, GroupsByNameAcrossLabelsAndAnOddRepeatWarns) {
  struct Case {
    const char* repeat;
    std::vector<std::string> labels, kernels;
    std::vector<std::vector<std::string>> groups;
    const char* warning;
  };
  const Case cases[] = {
      {"3",
       {"a", "b", "c"},
       {"c:twin", "a:solo", "FNV1A_Talvane", "b:twin", "a:twin"},
       {{"FNV1A_Talvane"}, {"a:twin", "b:twin", "c:twin"}, {"a:solo"}},
       "warning: --repeat 3 is odd: a:twin runs before b:twin in one repeat "
       "more than after it; an even --repeat balances them"},
      {"4", {"a", "b"}, {"a:twin", "b:twin"}, {{"a:twin", "b:twin"}}, ""},
      {"3", {"a", "b"}, {"a:solo", "b:twin"}, {{"a:solo"}, {"b:twin"}}, ""},
  };
  for (const Case& c : cases) {
    const auto twins = with_twins({"--repeat", c.repeat}, c.labels, c.kernels);
    ASSERT_TRUE(twins);
    std::vector<std::vector<std::string>> groups;
    for (const std::vector<std::size_t>& group : name_groups(twins->kernels)) {
      groups.emplace_back();
      for (const std::size_t i : group)
        groups.back().push_back(twins->kernels[i].full_name);
    }
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(odd_repeat_warning(twins->options, twins->kernels), c.warning);
  }
}

// Each row with the twins' calls since the row before.
class TwinsPerRow : public Writer {
 public:
  void row(const Row& r) override {
    rows.push_back(r);
    const std::lock_guard<std::mutex> lock(twin_lock);
    calls.push_back(std::move(twin_calls));
    twin_calls.clear();
  }
  std::vector<Row> rows;
  std::vector<std::vector<TwinCall>> calls;
};

// A pair in a whole sweep: on each team, each repeat runs both builds back to
// back, a b on even repeats and b a on odd ones; both make a's calls, each
// thread on the same CPU and over the same bytes for both.
TEST(Pairs, InterleavedRepeatByRepeatOnTheSameThreadsCallsAndBytes) {
  const int two = usable_cores() >= 2 ? 2 : 1;
  constexpr int kRepeat = 4;
  const auto twins =
      with_twins({"--cores", std::to_string(two), "--blocks", "16KB",
                  "--seconds", "0.005", "--repeat", std::to_string(kRepeat)},
                 {"a", "b"}, {"b:twin", "a:twin"});
  ASSERT_TRUE(twins);
  MachineSweep machine(twins->options, twins->kernels);
  ASSERT_TRUE(machine.sweep) << machine.error;
  Sweep& sweep = *machine.sweep;
  std::string error;
  ASSERT_TRUE(sweep.first_pass(error)) << error;
  {
    const std::lock_guard<std::mutex> lock(twin_lock);
    twin_calls.clear();
  }
  TwinsPerRow writer;
  ASSERT_EQ(sweep.run(writer, error), Ending::kDone) << error;

  ASSERT_EQ(writer.rows.size(), 2 * machine.sizes.size());
  for (std::size_t i = 0; i < writer.rows.size(); i += 2) {
    const Row& a = writer.rows[i];
    const Row& b = writer.rows[i + 1];
    ASSERT_EQ(a.kernel, "a:twin");
    ASSERT_EQ(b.kernel, "b:twin");
    EXPECT_EQ(a.cpus, b.cpus);
    EXPECT_EQ(a.calls_per_thread, b.calls_per_thread);
    EXPECT_EQ(a.bytes_per_thread, b.bytes_per_thread);
    EXPECT_EQ(a.gb_per_s_runs.size(), std::size_t{kRepeat});
    EXPECT_EQ(b.gb_per_s_runs.size(), std::size_t{kRepeat});
    // The pair's calls all come before its first row is written.
    EXPECT_TRUE(writer.calls[i + 1].empty());
    std::map<std::thread::id, std::vector<TwinCall>> by_thread;
    for (const TwinCall& call : writer.calls[i])
      by_thread[call.thread].push_back(call);
    ASSERT_EQ(by_thread.size(), static_cast<std::size_t>(a.threads));
    // Each run of a cell: a warm-up call, then the timed ones.
    const std::size_t run = a.calls_per_thread + 1;
    for (const auto& [thread, calls] : by_thread) {
      ASSERT_EQ(calls.size(), 2 * kRepeat * run)
          << "a thread's calls in " << a.threads << "-thread cells";
      std::string cells;
      std::set<int> cpus;
      std::set<const void*> data;
      for (std::size_t at = 0; at < calls.size(); at += run) {
        cells += calls[at].build;
        for (std::size_t c = at; c < at + run; ++c) {
          EXPECT_EQ(calls[c].build, calls[at].build);
          EXPECT_EQ(calls[c].length, 0x4000u);
          cpus.insert(calls[c].cpu);
          data.insert(calls[c].data);
        }
      }
      EXPECT_EQ(cells, "abbaabba");
      EXPECT_EQ(cpus.size(), 1u) << "a thread moved";
      EXPECT_EQ(data.size(), 1u) << "a thread read two blocks";
    }
  }
}

}  // namespace
