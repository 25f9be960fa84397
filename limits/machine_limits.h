// The limits a kernel's figure is held against, as both companions measure
// them: the core clock (a chain of dependent adds) and the read ceilings (a
// block read with loads and nothing else). hashbench_micro times them under
// Google Benchmark; hashbench_cores runs them on every thread it uses. Each
// instruction set's loops are asm, one file per target (limits_x86_64.cpp,
// limits_aarch64.cpp); what the processor can run is asked at run time, in the
// same files.
#ifndef HASHBENCH_LIMITS_MACHINE_LIMITS_H_
#define HASHBENCH_LIMITS_MACHINE_LIMITS_H_

#include <cstdint>
#include <span>

// ---- The core clock ---------------------------------------------------------

// The adds of one round of the core clock's chain.
inline constexpr std::uint64_t ADDS_PER_ROUND = 64;

// `rounds` rounds of ADDS_PER_ROUND dependent one-cycle adds; returns the sum
// (the add count). Each add waits for the one before, so a round takes
// ADDS_PER_ROUND cycles whatever the processor's width.
std::uint64_t add_chain(std::uint64_t rounds);

// Times the add chain against std::chrono::steady_clock and returns the
// fastest of a few windows of a few milliseconds each, in cycles per second: a
// slow window was shared with other work. The calling thread's core; run it on
// several threads at once to see the clock with those cores busy.
double measure_core_hz();
// The same in about 2 ms (six windows of about 0.3 ms): to see whether the
// clock changed across one cell, before and after it, at little cost.
double measure_core_hz_quickly();

// ---- The read ceilings ------------------------------------------------------

// A read loop over [p, p + length): loads and nothing else, eight a round into
// four scratch registers. `length` is a multiple of the loop's round_bytes.
// It has a kernel's signature, so that it is timed by the same cell.
using ReadLoop = std::uint32_t (*)(const char* p, std::uint32_t length);

struct ReadLoopDef {
  const char* name;  // the load width, "u32" ... "zmm"; "x2": two streams
  ReadLoop loop;
  std::uint32_t round_bytes;  // what one round reads
  bool (*usable)();  // whether this processor runs it; null: every one does
};

// This target's read loops: 32- and 64-bit loads, then every vector width it
// has, narrowest first, each as one stream front to back and as two (the
// block's halves side by side, as the kernels with front and back streams
// read it).
std::span<const ReadLoopDef> read_loops();

// The widest one-stream loop this processor runs (AVX-512, else AVX2, else
// SSE2; NEON on aarch64), picked once at start-up, and its name. Every block
// length of the run plan is a multiple of its round.
std::uint32_t read_widest(const char* p, std::uint32_t length);
const char* widest_read_name();

// Whether the processor and the operating system run AVX2 and AVX-512 (F)
// code; false on aarch64.
bool has_avx2();
bool has_avx512();

#endif  // HASHBENCH_LIMITS_MACHINE_LIMITS_H_
