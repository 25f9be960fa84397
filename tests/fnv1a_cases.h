// What the tests of the scalar FNV1A kernels share: a kernel beside its model,
// and the blocks their check values are given for.
#ifndef HASHBENCH_TESTS_FNV1A_CASES_H_
#define HASHBENCH_TESTS_FNV1A_CASES_H_

#include <cstdint>
#include <vector>

#include "blocks.h"
#include "fnv1a_model.h"
#include "sweeps.h"

namespace fnv1a_cases {

using fnv1a_model::Trace;

struct Kernel {
  const char* name;
  std::uint32_t (*run)(const char*, std::uint32_t);
  std::uint32_t (*model)(const char*, std::size_t, Trace*);
};

inline std::uint32_t model_of(const Kernel& k, const std::vector<char>& block) {
  return k.model(block.data(), block.size(), nullptr);
}

inline std::uint32_t run(const Kernel& k, const std::vector<char>& block) {
  return k.run(block.data(), static_cast<std::uint32_t>(block.size()));
}

// The model as a sweep's reference.
inline Reference reference_of(const Kernel& k) {
  return [&k](const char* p, std::uint32_t length) {
    return k.model(p, length, nullptr);
  };
}

enum class Fill { kRamp, kAllFF, kAbc };

inline std::vector<char> make_block(Fill fill, std::uint32_t length) {
  switch (fill) {
    case Fill::kRamp:
      return ramp_block(length);
    case Fill::kAllFF:
      return filled_block(length, 0xFF);
    case Fill::kAbc:
      break;
  }
  return {'a', 'b', 'c'};
}

}  // namespace fnv1a_cases

#endif  // HASHBENCH_TESTS_FNV1A_CASES_H_
