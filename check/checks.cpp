// The checks, as they run in a child process, and their table.
#include "checks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "child.h"
#include "pages.h"

// Runs one check against one kernel and reports the verdict as lines of text. run_check sets up an
// Arena and a Runner and hands both to the check's own function, which goes through the lengths in
// rising order, fills the input from a fixed seed, and compares results or lets a protected page
// catch a stray access. Runner's calls note the case in g_case and progress announces the length
// beforehand, so that a crash or a hang can be traced to its case. format_crash_line turns that
// shared state into text from inside the crash handler.
CaseState g_case;

namespace {

// A kernel's out_bytes must not exceed this, or a call would write past Result::bytes.
constexpr std::size_t kMaxOut = 64;
constexpr std::size_t kMib = std::size_t{1} << 20;

// The lengths of each check (full set / small set).
struct Lengths {
  std::size_t upto;                 // 0 to upto, every one
  std::vector<std::size_t> larger;  // and these, ascending
};

Lengths general_lengths(const Plan& plan) {
  return {plan.small ? std::size_t{64} : std::size_t{1100}, long_lengths(plan)};
}
std::size_t bit_upto(const Plan& plan) { return plan.small ? 48 : 256; }
std::size_t zero_upto(const Plan& plan) { return plan.small ? 48 : 256; }
std::size_t seed_upto(const Plan& plan) { return plan.small ? 16 : 64; }

// Goes through the lengths in rising order until `f` returns false. Stopping at the first failure
// is what makes the reported case the smallest one.
template <typename F>
void for_each_length(const Lengths& lengths, F&& f) {
  for (std::size_t n = 0; n <= lengths.upto; ++n)
    if (!f(n)) return;
  for (const std::size_t n : lengths.larger)
    if (!f(n)) return;
}

// SplitMix64: the state moves on by a fixed step and the returned value is a mix of it, so equal
// starting states give equal sequences.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Fills `n` bytes from the fixed seed of (check, length, try).
void fill(unsigned char* p, std::size_t n, std::size_t check,
          std::size_t length, std::size_t attempt) {
  std::uint64_t state = (static_cast<std::uint64_t>(check) << 56) ^
                        (static_cast<std::uint64_t>(attempt) << 40) ^ length;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t v = splitmix(state);
    std::memcpy(p + i, &v, 8);
  }
  const std::uint64_t v = splitmix(state);
  std::memcpy(p + i, &v, n - i);
}

struct Result {
  alignas(16) unsigned char bytes[kMaxOut];
};

// The memory every check works in: page aligned, a no-access page on each
// side, room for the plan's longest input and a zero after it, with its slack
// (the overread, at most 4 KB), an offset and an output.
struct Arena {
  std::size_t size;
  unsigned char* base;
  explicit Arena(const Plan& plan)
      : size(
            whole_pages(long_lengths(plan).back() + 1 + std::size_t{3} * 4096)),
        base(guarded_region(size)) {}
  // The bytes rounded up to whole pages, with two more.
  static std::size_t whole_pages(std::size_t bytes) {
    const std::size_t page = page_size();
    return (bytes + 2 * page + page - 1) / page * page;
  }
  unsigned char* end() const { return base + size; }
  // Ordinary memory, with readable bytes before it too.
  unsigned char* ordinary() const { return base + 64; }
};

class Runner {
 public:
  explicit Runner(const CheckCall& call)
      : k_(*call.kernel), check_(call.index), process_(call.process) {}

  // Calls the kernel with `out` holding `pattern` before the call.
  void call(const unsigned char* data, std::size_t length, std::uint64_t seed,
            unsigned char* out, unsigned char pattern = 0) const {
    std::memset(out, pattern, k_.out_bytes);
    g_case.start = reinterpret_cast<std::uintptr_t>(data);
    g_case.length = length;
    k_.hash(data, length, seed, out);
  }
  Result result(const unsigned char* data, std::size_t length,
                std::uint64_t seed = 0, unsigned char pattern = 0) const {
    Result r{};
    call(data, length, seed, r.bytes, pattern);
    return r;
  }
  bool same(const Result& a, const Result& b) const {
    return std::memcmp(a.bytes, b.bytes, k_.out_bytes) == 0;
  }
  std::uint32_t align() const { return k_.alignment; }
  std::size_t slack() const { return std::max<std::size_t>(k_.overread, 64); }
  // ⌈64 / w⌉ tries for a w-bit result.
  std::size_t tries() const {
    return (64 + 8 * k_.out_bytes - 1) / (8 * k_.out_bytes);
  }
  std::size_t check() const { return check_; }
  int process() const { return process_; }
  const hashbench_kernel& kernel() const { return k_; }

 private:
  hashbench_kernel k_;
  std::size_t check_;  // the row's place, part of every seed
  int process_;
};

std::string at_length(std::size_t n) {
  return "at length " + std::to_string(n);
}

// 64-bit FNV-1a over the result's bytes, so that a result of any size fits the 16 hex digits of an
// fp line.
std::uint64_t fingerprint(const Result& r, std::uint32_t bytes) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (std::uint32_t i = 0; i < bytes; ++i)
    h = (h ^ r.bytes[i]) * 0x100000001B3u;
  return h;
}

// The same result twice, on several threads at once, and (by the parent) in a
// second process with the input at another page offset.
int determinism(const Runner& run, const Arena& arena, const Plan& plan) {
  const std::size_t offset = run.process() == 0 ? 0 : 64 * 17;
  unsigned char* const input = arena.ordinary() + offset;
  const Lengths lengths = general_lengths(plan);
  std::string failure;
  for_each_length(lengths, [&](std::size_t n) {
    say_at(n);
    fill(input, n + run.slack(), run.check(), n, 0);
    const Result a = run.result(input, n);
    const Result b = run.result(input, n);
    if (!run.same(a, b)) {
      failure = at_length(n) + ", a second call gave another result";
      return false;
    }
    say_fingerprint(n, fingerprint(a, run.kernel().out_bytes));
    return true;
  });
  if (!failure.empty()) return say_fail(failure);

  // Four threads over the prefixes of one shared input.
  const std::size_t upto = lengths.upto;
  fill(input, upto + run.slack(), run.check(), 0, 1);
  std::vector<Result> expected(upto + 1);
  for (std::size_t n = 0; n <= upto; ++n) expected[n] = run.result(input, n);
  std::vector<std::size_t> first_bad(4, upto + 1);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < first_bad.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round)
        for (std::size_t n = 0; n <= upto; ++n) {
          Result r;
          std::memset(r.bytes, 0, sizeof r.bytes);
          run.kernel().hash(input, n, 0, r.bytes);
          if (!run.same(r, expected[n])) {
            first_bad[t] = std::min(first_bad[t], n);
            break;
          }
        }
    });
  for (std::thread& t : threads) t.join();
  const std::size_t bad = *std::min_element(first_bad.begin(), first_bad.end());
  if (bad <= upto)
    return say_fail(at_length(bad) +
                    ", calls on four threads at once gave another result");
  return say_pass(0);
}

// The input ends at a no-access page (less the declared overread; the start
// rounded down to the alignment), then starts right after one.
int read_bounds(const Runner& run, const Arena& arena, const Plan& plan) {
  g_case.region_lo = reinterpret_cast<std::uintptr_t>(arena.base);
  g_case.region_hi = reinterpret_cast<std::uintptr_t>(arena.end());
  for_each_length(general_lengths(plan), [&](std::size_t n) {
    say_at(n);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(arena.end()) -
                                run.kernel().overread - n;
    unsigned char* const ending = arena.end() - run.kernel().overread - n -
                                  (last & std::uintptr_t{run.align() - 1});
    fill(ending, static_cast<std::size_t>(arena.end() - ending), run.check(), n,
         0);
    g_case.extra = 0;
    run.result(ending, n);
    fill(arena.base, n + run.slack(), run.check(), n, 1);
    g_case.extra = 1;
    run.result(arena.base, n);
    return true;
  });
  return say_pass(0);
}

// The output lies 64 bytes and the rest of its last 16-byte unit before a
// no-access page. The 16 bytes before it and the bytes after it up to that page
// keep their pattern, with two patterns in turn; a write of the bytes after it
// is given from the first to the last byte it changed.
int write_bounds(const Runner& run, const Arena& arena, const Plan& plan) {
  const std::size_t out_bytes = run.kernel().out_bytes;
  const std::size_t after = std::size_t{(out_bytes + 15) / 16} * 16 + 64;
  unsigned char* const out = arena.end() - after;
  g_case.region_lo = reinterpret_cast<std::uintptr_t>(out);
  g_case.region_hi = reinterpret_cast<std::uintptr_t>(arena.end());
  constexpr unsigned char kCanaries[] = {0xC3, 0x3C};
  std::string failure;
  for_each_length(general_lengths(plan), [&](std::size_t n) {
    say_at(n);
    fill(arena.ordinary(), n + run.slack(), run.check(), n, 0);
    std::size_t before = 17;              // the nearest changed byte before
    std::size_t first = after, last = 0;  // the changed bytes after it
    for (const unsigned char canary : kCanaries) {
      std::memset(out - 16, canary, 16 + after);
      run.call(arena.ordinary(), n, 0, out, canary);
      for (std::size_t i = 1; i < before; ++i)
        if (out[-static_cast<std::ptrdiff_t>(i)] != canary) before = i;
      for (std::size_t i = out_bytes; i < after; ++i)
        if (out[i] != canary) {
          first = std::min(first, i);
          last = std::max(last, i);
        }
    }
    if (before <= 16) {
      failure = at_length(n) + ", wrote the byte " + std::to_string(before) +
                " before the output";
      return false;
    }
    if (first < after) {
      const std::size_t bytes = last - first + 1;
      failure = at_length(n) + ", wrote out+" + std::to_string(first) +
                (bytes == 1 ? "" : " to out+" + std::to_string(last)) + ": " +
                std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                " past the " + std::to_string(out_bytes) + "-byte output";
      return false;
    }
    return true;
  });
  return failure.empty() ? say_pass(0) : say_fail(failure);
}

// The input's pages are read-only during the call.
int input_untouched(const Runner& run, const Arena& arena, const Plan& plan) {
  const std::size_t page = page_size();
  for_each_length(general_lengths(plan), [&](std::size_t n) {
    say_at(n);
    unsigned char* const input = arena.base + page;
    fill(input, n + run.slack(), run.check(), n, 0);
    const std::size_t bytes =
        std::max<std::size_t>(1, (n + run.slack() + page - 1) / page) * page;
    g_case.region_lo = reinterpret_cast<std::uintptr_t>(input);
    g_case.region_hi = g_case.region_lo + bytes;
    Result r;
    set_access(input, bytes, Access::kRead);
    run.call(input, n, 0, r.bytes);
    set_access(input, bytes, Access::kReadWrite);
    return true;
  });
  return say_pass(0);
}

// Two patterns in `out` before the call give one result.
int output_unread(const Runner& run, const Arena& arena, const Plan& plan) {
  std::string failure;
  for_each_length(general_lengths(plan), [&](std::size_t n) {
    say_at(n);
    fill(arena.ordinary(), n + run.slack(), run.check(), n, 0);
    if (!run.same(run.result(arena.ordinary(), n, 0, 0x00),
                  run.result(arena.ordinary(), n, 0, 0xFF))) {
      failure = at_length(n) +
                ", out holding 00 bytes and FF bytes before the call gave two "
                "results";
      return false;
    }
    return true;
  });
  return failure.empty() ? say_pass(0) : say_fail(failure);
}

// The same result at every start offset 0 to 63 that the alignment allows.
int alignment(const Runner& run, const Arena& arena, const Plan& plan) {
  std::vector<unsigned char> content(general_lengths(plan).upto + run.slack() +
                                     8);
  std::string failure;
  for (std::size_t n = 0; n <= general_lengths(plan).upto && failure.empty();
       ++n) {
    say_at(n);
    fill(content.data(), n + run.slack(), run.check(), n, 0);
    std::memcpy(arena.ordinary(), content.data(), n + run.slack());
    const Result first = run.result(arena.ordinary(), n);
    for (std::size_t offset = run.align(); offset < 64; offset += run.align()) {
      g_case.offset = offset;
      std::memcpy(arena.ordinary() + offset, content.data(), n + run.slack());
      if (!run.same(first, run.result(arena.ordinary() + offset, n))) {
        failure = at_length(n) + ", offset " + std::to_string(offset) +
                  " gave another result than offset 0";
        break;
      }
    }
    g_case.offset = 0;
  }
  return failure.empty() ? say_pass(0) : say_fail(failure);
}

// Changing the bytes after the end leaves the result.
int after_end(const Runner& run, const Arena& arena, const Plan& plan) {
  std::string failure;
  for_each_length(general_lengths(plan), [&](std::size_t n) {
    say_at(n);
    fill(arena.ordinary(), n + run.slack(), run.check(), n, 0);
    const Result a = run.result(arena.ordinary(), n);
    fill(arena.ordinary() + n, run.slack(), run.check(), n, 1);
    if (!run.same(a, run.result(arena.ordinary(), n))) {
      failure = at_length(n) +
                ", changing the bytes after the end changed the result";
      return false;
    }
    return true;
  });
  return failure.empty() ? say_pass(0) : say_fail(failure);
}

// A change that must change the result, tried on fresh inputs while it does
// not: `base(t)` prepares try t and returns the first result, `changed()` the
// result after the change. True when some try changes it; `chance` counts the
// tries that did not before one that did.
template <typename Base, typename Changed>
bool changes(const Runner& run, std::size_t& chance, Base&& base,
             Changed&& changed) {
  for (std::size_t t = 0; t < run.tries(); ++t) {
    // `base` has to run first: `changed` works on the input that it leaves behind.
    const Result a = base(t);
    if (!run.same(a, changed())) {
      // Try t succeeded after t tries that left the result unchanged. A change that fails in all
      // tries adds nothing, as the caller then reports a failure.
      chance += t;
      return true;
    }
  }
  return false;
}

std::string in_tries(const Runner& run) {
  if (run.tries() == 1) return "";
  return " (in all " + std::to_string(run.tries()) + " tries)";
}

// Flipping any one bit changes the result (the bits of flipped_bits).
int every_bit(const Runner& run, const Arena& arena, const Plan& plan) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= bit_upto(plan); ++n) lengths.push_back(n);
  const std::vector<std::size_t> longer = long_lengths(plan);
  std::copy_if(longer.begin(), longer.end(), std::back_inserter(lengths),
               every_bit_runs_at);
  std::size_t chance = 0;
  unsigned char* const p = arena.ordinary();
  for (const std::size_t n : lengths) {
    say_at(n);
    fill(p, n + run.slack(), run.check(), n, 0);
    const Result original = run.result(p, n);
    for (const std::size_t bit : flipped_bits(n)) {
      const std::size_t byte = bit / 8;
      const auto mask = static_cast<unsigned char>(1u << (bit % 8));
      g_case.extra = bit;
      p[byte] ^= mask;
      const Result flipped = run.result(p, n);
      p[byte] ^= mask;
      if (run.same(original, flipped)) {
        const bool changed = changes(
            run, chance,
            [&](std::size_t t) {
              fill(p, n + run.slack(), run.check(), n, t);
              return run.result(p, n);
            },
            [&] {
              p[byte] ^= mask;
              const Result r = run.result(p, n);
              p[byte] ^= mask;
              return r;
            });
        if (!changed)
          return say_fail(at_length(n) + ", flipping bit " +
                          std::to_string(bit % 8) + " of byte " +
                          std::to_string(byte) + " left the result unchanged" +
                          in_tries(run));
        fill(p, n + run.slack(), run.check(), n, 0);
      }
    }
  }
  return say_pass(chance);
}

// Appending a zero byte changes the result.
int zero_appended(const Runner& run, const Arena& arena, const Plan& plan) {
  std::size_t chance = 0;
  unsigned char* const p = arena.ordinary();
  std::string failure;
  for_each_length({zero_upto(plan), long_lengths(plan)}, [&](std::size_t n) {
    say_at(n);
    const bool changed = changes(
        run, chance,
        [&](std::size_t t) {
          fill(p, n + run.slack(), run.check(), n, t);
          p[n] = 0;
          return run.result(p, n);
        },
        [&] { return run.result(p, n + 1); });
    if (!changed)
      failure = at_length(n) +
                ", appending a zero byte left the result unchanged" +
                in_tries(run);
    return changed;
  });
  return failure.empty() ? say_pass(chance) : say_fail(failure);
}

// Each pair of seed_pairs gives different results, at lengths 0 to 64 and
// (in the full set) at each power of two from 2^11 to 2^21.
int seed(const Runner& run, const Arena& arena, const Plan& plan) {
  const std::vector<std::size_t> lengths = seed_lengths(plan);
  const std::vector<SeedPair> pairs = seed_pairs();
  std::size_t chance = 0;
  unsigned char* const p = arena.ordinary();
  std::string failure;
  for (const std::size_t n : lengths) {
    say_at(n);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const SeedPair pair = pairs[i];
      const bool changed = changes(
          run, chance,
          [&](std::size_t t) {
            fill(p, n + run.slack(), run.check(), n, t);
            return run.result(p, n, pair.a);
          },
          [&] { return run.result(p, n, pair.b); });
      if (!changed) {
        failure = at_length(n) + ", seeds " + seed_text(pair.a) + " and " +
                  seed_text(pair.b) + " gave one result" + in_tries(run);
        break;
      }
    }
    if (!failure.empty()) break;
  }
  return failure.empty() ? say_pass(chance) : say_fail(failure);
}

// The findings of the checks that watch memory, for a fault where they watch.
std::string read_bounds_finding(const Crash& c) {
  return crash_case(c) +
         (c.extra == 0 ? ", input ending at a no-access page"
                       : ", input starting after a no-access page") +
         ": " + crash_name(c.code) + " reading " + against_input(c);
}
std::string write_bounds_finding(const Crash& c) {
  return crash_case(c) + ": " + crash_name(c.code) + " writing out+" +
         std::to_string(c.address - c.lo);
}
std::string input_untouched_finding(const Crash& c) {
  return crash_case(c) + ": " + crash_name(c.code) + " writing its input at " +
         against_input(c);
}

// A check of this file as the table's function: its memory, then the check.
template <int (*check)(const Runner&, const Arena&, const Plan&)>
int in_arena(const CheckCall& call) {
  const Arena arena(call.plan);
  return check(Runner(call), arena, call.plan);
}

// The checks, in the order of the columns. A row's place is part of the seed
// of its inputs, so moving a row changes the cases it tries.
constexpr CheckRow kChecks[] = {
    {.name = "determinism",
     .run = in_arena<determinism>,
     .second_process = "with the input at another page offset",
     .failure_stops = true},
    {.name = "read-bounds",
     .run = in_arena<read_bounds>,
     .watched = Watched::kBeside,
     .finding = read_bounds_finding},
    {.name = "write-bounds",
     .run = in_arena<write_bounds>,
     .watched = Watched::kPastEnd,
     .finding = write_bounds_finding},
    {.name = "input-untouched",
     .run = in_arena<input_untouched>,
     .watched = Watched::kInside,
     .finding = input_untouched_finding},
    {.name = "output-unread", .run = in_arena<output_unread>},
    {.name = "alignment", .run = in_arena<alignment>},
    {.name = "after-end", .run = in_arena<after_end>},
    {.name = "every-bit", .run = in_arena<every_bit>, .read_loops = false},
    {.name = "zero-appended",
     .run = in_arena<zero_appended>,
     .read_loops = false},
    {.name = "seed",
     .run = in_arena<seed>,
     .read_loops = false,
     .seeded_only = true},
};

}  // namespace

std::vector<std::size_t> long_lengths(const Plan& plan) {
  if (plan.small) return {1101, 2047, 2048, 2049, std::size_t{1} << 21};
  std::vector<std::size_t> lengths = {1101, 4095};
  constexpr std::size_t kOdd = (4095 - 1101) / 2 + 1;
  constexpr std::size_t kSpans = 64;
  std::uint64_t state = 0x0DD5u;
  for (std::size_t i = 0; i < kSpans; ++i) {
    const std::size_t lo = i * kOdd / kSpans, hi = (i + 1) * kOdd / kSpans;
    lengths.push_back(1101 + 2 * (lo + splitmix(state) % (hi - lo)));
  }
  for (int e = 11; e <= 20; ++e)
    for (std::size_t d = 0; d <= 18; ++d)
      lengths.push_back((std::size_t{1} << e) + d - 9);
  for (const int e : {21, 26})
    for (std::size_t d = 0; d <= 2; ++d)
      lengths.push_back((std::size_t{1} << e) + d - 1);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  return lengths;
}

std::vector<std::size_t> check_lengths(const Plan& plan) {
  std::vector<std::size_t> lengths;
  for_each_length(general_lengths(plan), [&](std::size_t n) {
    lengths.push_back(n);
    return true;
  });
  return lengths;
}

std::vector<std::size_t> seed_lengths(const Plan& plan) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= seed_upto(plan); ++n) lengths.push_back(n);
  if (!plan.small)
    for (int e = 11; e <= 21; ++e) lengths.push_back(std::size_t{1} << e);
  return lengths;
}

std::vector<std::uint64_t> check_seeds() {
  std::vector<std::uint64_t> seeds;
  for (const SeedPair& pair : seed_pairs())
    for (const std::uint64_t seed : {pair.a, pair.b})
      if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end())
        seeds.push_back(seed);
  return seeds;
}

bool every_bit_runs_at(std::size_t n) {
  return n <= kMib + 9 || n == std::size_t{1} << 21 ||
         n == std::size_t{1} << 26;
}

std::vector<std::size_t> flipped_bits(std::size_t n) {
  std::vector<std::size_t> bits;
  if (n <= 256 || n == 4096) {
    for (std::size_t b = 0; b < 8 * n; ++b) bits.push_back(b);
    return bits;
  }
  const bool wide = n < 4096 || n == kMib / 16 || n == kMib;
  const std::size_t edge = wide ? 64 : 16;  // bytes
  const std::size_t more = wide ? 256 : 16;
  for (std::size_t i = 0; i < edge; ++i)
    if (wide) {
      for (std::size_t b = 0; b < 8; ++b) bits.push_back(8 * i + b);
    } else {
      bits.push_back(8 * i + i % 8);
    }
  std::uint64_t state = 0x5EED0000u + n;
  std::vector<std::size_t> middle;
  for (std::size_t i = 0; i < more; ++i)
    middle.push_back(8 * edge + splitmix(state) % (8 * (n - 2 * edge)));
  std::sort(middle.begin(), middle.end());
  bits.insert(bits.end(), middle.begin(), middle.end());
  for (std::size_t i = n - edge; i < n; ++i)
    if (wide) {
      for (std::size_t b = 0; b < 8; ++b) bits.push_back(8 * i + b);
    } else {
      bits.push_back(8 * i + i % 8);
    }
  return bits;
}

std::vector<SeedPair> seed_pairs() {
  std::vector<SeedPair> pairs;
  pairs.reserve(72);
  for (int b = 0; b < 64; ++b) pairs.push_back({0, std::uint64_t{1} << b});
  std::uint64_t state = 0x5EED5EEDu;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t a = splitmix(state);
    pairs.push_back({a, splitmix(state)});
  }
  return pairs;
}

std::string seed_text(std::uint64_t seed) {
  if (seed == 0) return "0";
  if ((seed & (seed - 1)) == 0)
    return "2^" + std::to_string(std::countr_zero(seed));
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llx",
                static_cast<unsigned long long>(seed));
  return hex;
}

std::span<const CheckRow> check_table() { return kChecks; }

bool applies(const CheckRow& row, const hashbench_kernel& kernel) {
  if (!row.read_loops && (kernel.flags & HASHBENCH_READ_LOOP) != 0)
    return false;
  return !row.seeded_only || (kernel.flags & HASHBENCH_SEEDED) != 0;
}
