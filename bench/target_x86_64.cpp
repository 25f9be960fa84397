// What only the x86-64 companion has beyond its limits: XXH3's dispatched entry
// point among the peers, whether the processor has AVX2 and AVX-512, and the
// state of the vector registers' upper halves.
#include <benchmark/benchmark.h>
#include <cpuid.h>

// Both entry points of XXH3: the plain one and the one that picks the widest
// vector code the processor has. Without this the header would send the first
// to the second.
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>

#include <cstddef>
#include <cstdint>

#include "bench.h"

namespace {

std::uint64_t peer_xxh3_dispatch(const char* p, std::size_t length) {
  return XXH3_64bits_dispatch(p, length);
}

constexpr TargetPeer PEERS[] = {{"XXH3_64bits_dispatch", peer_xxh3_dispatch}};

}  // namespace

std::span<const TargetPeer> target_peers() { return PEERS; }

void add_target_context() {
  benchmark::AddCustomContext("avx2", has_avx2() ? "yes" : "no");
  benchmark::AddCustomContext("avx512", has_avx512() ? "yes" : "no");
}

bool upper_state_dirty() {
  // XGETBV with ECX = 1 reads XINUSE, the state components not in their initial
  // state; CPUID leaf 0xD, subleaf 1, EAX bit 2 says it exists. AVX support
  // implies XGETBV is enabled.
  unsigned eax, ebx, ecx, edx;
  if (!__builtin_cpu_supports("avx")) return false;
  if (__get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) == 0 || (eax & 4) == 0)
    return false;
  std::uint32_t in_use, high;
  asm volatile("xgetbv" : "=a"(in_use), "=d"(high) : "c"(1));
  return (in_use & 4) != 0;
}

void clear_upper_state() {
  if (__builtin_cpu_supports("avx")) asm volatile("vzeroupper");
}
