// kernel_probe: calls one kernel on a block, for counting under valgrind.
//
//   kernel_probe KERNEL CALLS LENGTH...
//
// Builds the CRC tables, then for each LENGTH in turn calls KERNEL CALLS times
// on the start of a 64-byte aligned block of zero bytes, as the program's cells
// do; a LENGTH written with a leading r (r16384) uses a block of fixed
// pseudo-random bytes instead. Before each LENGTH it prints the block's address
// and the length in hex (0x4a8c0c0 0x4000), for a tool that traces the
// addresses read. Each call is a direct call into the kernel library, whose
// bodies this file never sees, so what a counter puts down to the kernel is
// exactly what the program's cells run.
//
// KERNEL written builtin:NAME calls the kernel through its plug-in descriptor
// instead (plugin/builtin.cpp): a hashbench_hash_fn through a pointer, seed 0,
// one 16-byte aligned `out`, as hashbench_cores's plug-in cell calls it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "builtin.h"
#include "kernel_table.h"
#include "kernels.h"

namespace {

constexpr std::uint32_t MAX_LENGTH = 16384;

alignas(64) char zero_block[MAX_LENGTH];
alignas(64) char random_block[MAX_LENGTH];
alignas(8) unsigned char digest[32];
volatile std::uint32_t sink;

using Caller = void (*)(const char*, std::uint32_t, std::uint32_t);

// One caller per kernel of the table, so that each call names its kernel
// directly.
template <std::size_t K>
void call(const char* p, std::uint32_t length, std::uint32_t calls) {
  constexpr KernelDef def = KERNEL_TABLE[K];
  for (std::uint32_t i = 0; i < calls; ++i) {
    if constexpr (writes_digest(def))
      digest_of(def)(p, length, digest);
    else
      sink = kernel_of(def)(p, length);
  }
}

// The descriptor's function, called through the pointer.
hashbench_hash_fn pointer_hash = nullptr;
alignas(16) unsigned char out[64];

void call_pointer(const char* p, std::uint32_t length, std::uint32_t calls) {
  const hashbench_hash_fn hash = pointer_hash;
  for (std::uint32_t i = 0; i < calls; ++i) hash(p, length, 0, out);
}

struct Entry {
  const char* name;
  Caller caller;
};

template <std::size_t... K>
constexpr std::array<Entry, sizeof...(K)> all_entries(
    std::index_sequence<K...> /*order*/) {
  return {Entry{KERNEL_TABLE[K].name, call<K>}...};
}
constexpr auto entries = all_entries(std::make_index_sequence<KERNEL_COUNT>());

// Parses a decimal count in [1, limit]; 0 if it is not one.
std::uint32_t parse_count(const char* text, std::uint32_t limit) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value == 0 || value > limit) return 0;
  return static_cast<std::uint32_t>(value);
}

bool filled = false;

// Fills random_block with a fixed xorshift sequence, once.
void fill_random() {
  std::uint32_t state = 0x2545F491;
  for (char& c : random_block) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  filled = true;
}

int usage() {
  std::fprintf(stderr,
               "usage: kernel_probe KERNEL CALLS LENGTH...\n"
               "  LENGTH 1 to %u; a leading r means random bytes (r16384)\n"
               "  KERNEL one of:",
               MAX_LENGTH);
  for (const Entry& e : entries) std::fprintf(stderr, " %s", e.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  Caller caller = nullptr;
  for (const Entry& e : entries) {
    if (std::strcmp(argv[1], e.name) == 0) caller = e.caller;
  }
  if (std::strncmp(argv[1], "builtin:", 8) == 0) {
    const hashbench_plugin* builtin = builtin_plugin();
    for (std::size_t k = 0; k < builtin->kernel_count; ++k)
      if (std::strcmp(argv[1] + 8, builtin->kernels[k].name) == 0)
        pointer_hash = builtin->kernels[k].hash;
    if (pointer_hash != nullptr) caller = call_pointer;
  }
  const std::uint32_t calls = parse_count(argv[2], 1000000);
  if (caller == nullptr || calls == 0) return usage();

  std::memset(zero_block, 0, sizeof zero_block);
  build_crc_tables();

  for (int i = 3; i < argc; ++i) {
    const bool random = argv[i][0] == 'r';
    if (random && !filled) fill_random();
    const std::uint32_t length =
        parse_count(argv[i] + (random ? 1 : 0), MAX_LENGTH);
    if (length == 0) return usage();
    const char* const block = random ? random_block : zero_block;
    std::printf("%p 0x%x\n", static_cast<const void*>(block), length);
    std::fflush(stdout);
    caller(block, length, calls);
  }
  return 0;
}
