// A plain reference model of the four scalar FNV1A kernels, written from
// their definitions alone and sharing no code with
// kernels/: values are assembled byte by byte, the streams are walked by
// offsets from the block's start, and the steps follow the definitions
// one by one. Slow on purpose; the unit tests and the fuzzer hold the
// kernels to it.
//
// Each model can record a Trace of its intermediate lanes, so the tests can
// check the worked examples, which the kernels do not expose.
#ifndef HASHBENCH_TESTS_FNV1A_MODEL_H_
#define HASHBENCH_TESTS_FNV1A_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fnv1a_model {

constexpr std::uint32_t kOffsetBasis = 0x811C9DC5;
constexpr std::uint32_t kPrime = 709607;

// The lanes at one point of a run (hash32C only matters in the main loops).
struct Lanes {
  std::uint32_t hash32 = kOffsetBasis;
  std::uint32_t hash32B = kOffsetBasis;
  std::uint32_t hash32C = kOffsetBasis;
};

struct Trace {
  std::uint32_t steps = 0;        // main-loop steps made
  std::uint32_t back_offset = 0;  // d of the front-and-back kernels' long path
  std::vector<Lanes> after_step;  // the lanes after each main-loop step
  bool folded = false;            // whether hash32C was folded into hash32
  std::uint32_t after_fold = 0;   // hash32 after the fold
  std::vector<Lanes> after_tail;  // the lanes after each tail step taken
  std::uint32_t h = 0;            // the finish before its avalanche
};

// u32, u16 and s8 loads at offset i of the block b.
inline std::uint32_t u32(const unsigned char* b, std::size_t i) {
  return std::uint32_t{b[i]} | std::uint32_t{b[i + 1]} << 8 |
         std::uint32_t{b[i + 2]} << 16 | std::uint32_t{b[i + 3]} << 24;
}
inline std::uint32_t u16(const unsigned char* b, std::size_t i) {
  return std::uint32_t{b[i]} | std::uint32_t{b[i + 1]} << 8;
}
inline std::uint32_t s8(const unsigned char* b, std::size_t i) {
  const std::uint32_t v = b[i];
  return v < 0x80 ? v : v | 0xFFFFFF00u;
}
inline std::uint32_t rotl5(std::uint32_t x) { return x << 5 | x >> 27; }

// x * PRIME modulo 2^32.
inline std::uint32_t times_prime(std::uint32_t x) {
  return static_cast<std::uint32_t>(std::uint64_t{x} * kPrime);
}

inline void record_step(Trace* t, const Lanes& l) {
  if (t != nullptr) {
    ++t->steps;
    t->after_step.push_back(l);
  }
}
inline void record_tail(Trace* t, const Lanes& l) {
  if (t != nullptr) t->after_tail.push_back(l);
}
inline void fold_c(Lanes& l, Trace* t) {
  l.hash32 = times_prime(l.hash32 ^ rotl5(l.hash32C));
  if (t != nullptr) {
    t->folded = true;
    t->after_fold = l.hash32;
  }
}

// The two-lane tail over the r (below 16) bytes at offset i.
inline void two_lane_tail(const unsigned char* b, std::size_t i, std::size_t r,
                          Lanes& l, Trace* t) {
  if (r & 8) {
    l.hash32 = times_prime(l.hash32 ^ u32(b, i));
    l.hash32B = times_prime(l.hash32B ^ u32(b, i + 4));
    i += 8;
    record_tail(t, l);
  }
  if (r & 4) {
    l.hash32 = times_prime(l.hash32 ^ u16(b, i));
    l.hash32B = times_prime(l.hash32B ^ u16(b, i + 2));
    i += 4;
    record_tail(t, l);
  }
  if (r & 2) {
    l.hash32 = times_prime(l.hash32 ^ u16(b, i));
    i += 2;
    record_tail(t, l);
  }
  if (r & 1) {
    l.hash32 = times_prime(l.hash32 ^ s8(b, i));
    record_tail(t, l);
  }
}

// The TRIAD tail over the r (below 24) bytes at offset i.
inline void triad_tail(const unsigned char* b, std::size_t i, std::size_t r,
                       Lanes& l, Trace* t) {
  if (r & 16) {
    l.hash32 = times_prime(l.hash32 ^ rotl5(u32(b, i)) ^ u32(b, i + 4));
    l.hash32B = times_prime(l.hash32B ^ rotl5(u32(b, i + 8)) ^ u32(b, i + 12));
    i += 16;
    record_tail(t, l);
  }
  two_lane_tail(b, i, r & 15, l, t);
}

inline std::uint32_t finish(const Lanes& l, Trace* t) {
  const std::uint32_t h = times_prime(l.hash32 ^ rotl5(l.hash32B));
  if (t != nullptr) t->h = h;
  return h ^ (h >> 16);
}

inline const unsigned char* bytes(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}

inline std::uint32_t talvane(const char* p, std::size_t length,
                             Trace* t = nullptr) {
  const unsigned char* b = bytes(p);
  Lanes l;
  std::size_t i = 0, remaining = length;
  while (remaining >= 16) {
    l.hash32 = times_prime(l.hash32 ^ rotl5(u32(b, i)) ^ u32(b, i + 4));
    l.hash32B = times_prime(l.hash32B ^ rotl5(u32(b, i + 8)) ^ u32(b, i + 12));
    i += 16;
    remaining -= 16;
    record_step(t, l);
  }
  two_lane_tail(b, i, remaining, l, t);
  return finish(l, t);
}

inline std::uint32_t delmarth(const char* p, std::size_t length,
                              Trace* t = nullptr) {
  const unsigned char* b = bytes(p);
  Lanes l;
  if (length < 16) {
    two_lane_tail(b, 0, length, l, t);
    return finish(l, t);
  }
  const std::size_t q = length / 16, n = q + 1, d = length - 8 * q - 8;
  if (t != nullptr) t->back_offset = static_cast<std::uint32_t>(d);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t front = 8 * k, back = d + 8 * k;
    const std::uint32_t f0 = u32(b, front), f1 = u32(b, front + 4);
    const std::uint32_t b0 = u32(b, back), b1 = u32(b, back + 4);
    l.hash32 = times_prime(l.hash32 ^ rotl5(f0) ^ b0);
    l.hash32B = times_prime(l.hash32B ^ rotl5(b1) ^ f1);
    record_step(t, l);
  }
  return finish(l, t);
}

inline std::uint32_t triad(const char* p, std::size_t length,
                           Trace* t = nullptr) {
  const unsigned char* b = bytes(p);
  Lanes l;
  std::size_t i = 0, remaining = length;
  while (remaining >= 24) {
    l.hash32 = times_prime(l.hash32 ^ rotl5(u32(b, i)) ^ u32(b, i + 4));
    l.hash32B = times_prime(l.hash32B ^ rotl5(u32(b, i + 8)) ^ u32(b, i + 12));
    l.hash32C = times_prime(l.hash32C ^ rotl5(u32(b, i + 16)) ^ u32(b, i + 20));
    i += 24;
    remaining -= 24;
    record_step(t, l);
  }
  if (length >= 24) fold_c(l, t);
  triad_tail(b, i, remaining, l, t);
  return finish(l, t);
}

inline std::uint32_t triad_ii(const char* p, std::size_t length,
                              Trace* t = nullptr) {
  const unsigned char* b = bytes(p);
  Lanes l;
  if (length < 24) {
    triad_tail(b, 0, length, l, t);
    return finish(l, t);
  }
  const std::size_t q = length / 24, n = q + 1, d = length - 12 * n;
  if (t != nullptr) t->back_offset = static_cast<std::uint32_t>(d);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t front = 12 * k, back = d + 12 * k;
    const std::uint32_t f0 = u32(b, front), f1 = u32(b, front + 4),
                        f2 = u32(b, front + 8);
    const std::uint32_t b0 = u32(b, back), b1 = u32(b, back + 4),
                        b2 = u32(b, back + 8);
    l.hash32 = times_prime(l.hash32 ^ rotl5(f0) ^ b0);
    l.hash32B = times_prime(l.hash32B ^ rotl5(b1) ^ f1);
    l.hash32C = times_prime(l.hash32C ^ rotl5(f2) ^ b2);
    record_step(t, l);
  }
  fold_c(l, t);
  return finish(l, t);
}

}  // namespace fnv1a_model

#endif  // HASHBENCH_TESTS_FNV1A_MODEL_H_
