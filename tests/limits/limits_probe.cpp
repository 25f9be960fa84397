// limits_probe: runs one read-ceiling loop over a block, for counting its
// loads under valgrind.
//
//   limits_probe --list          the loops this processor runs, one a line
//   limits_probe LOOP LENGTH     one pass of LOOP over LENGTH bytes
//
// The block lies inside a larger buffer, a page of zeros on either side, so
// that a trace of the loads sees any read beside the block as well as the
// block's own. Before the pass it prints the block's address and length in
// hex (0x4a8c0c0 0x4000), as kernel_probe does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine_limits.h"

namespace {

constexpr std::uint32_t MARGIN = 4096;
constexpr std::uint32_t MAX_LENGTH = 16384;

alignas(64) char buffer[MARGIN + MAX_LENGTH + MARGIN];
volatile std::uint32_t sink;

bool runs_here(const ReadLoopDef& def) {
  return def.usable == nullptr || def.usable();
}

int usage() {
  std::fprintf(stderr,
               "usage: limits_probe --list | limits_probe LOOP LENGTH\n"
               "  LENGTH a multiple of the loop's round, at most %u\n",
               MAX_LENGTH);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const ReadLoopDef& def : read_loops())
      if (runs_here(def)) std::printf("%s %u\n", def.name, def.round_bytes);
    return 0;
  }
  if (argc != 3) return usage();
  const ReadLoopDef* chosen = nullptr;
  for (const ReadLoopDef& def : read_loops())
    if (std::strcmp(argv[1], def.name) == 0 && runs_here(def)) chosen = &def;
  char* end = nullptr;
  const unsigned long length = std::strtoul(argv[2], &end, 10);
  if (chosen == nullptr || end == argv[2] || *end != '\0' || length == 0 ||
      length > MAX_LENGTH || length % chosen->round_bytes != 0)
    return usage();
  const char* const block = buffer + MARGIN;
  std::printf("%p 0x%lx\n", static_cast<const void*>(block), length);
  std::fflush(stdout);
  sink = chosen->loop(block, static_cast<std::uint32_t>(length));
  return 0;
}
