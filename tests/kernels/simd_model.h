// A portable model of the vector path of FNV1A_CorvennaTRIADiiXMM and
// FNV1A_Suvelle, in plain C++ and written from the definitions, not from the
// kernels: a vector is an array of 16 bytes (lowest address first), shift5
// moves the bytes up five places, mul16 multiplies each 16-bit half on its own.
// It walks the two streams by offset from the block's start, so that a mistake
// in the kernels' pointer stepping cannot be shared by the model.
//
// The model covers the vector path only: lengths from the kernel's threshold up
// (96 bytes for the XMM kernel, 192 for Suvelle). Below them both kernels are
// FNV1A_CorvennaTRIADii.
#ifndef HASHBENCH_TESTS_SIMD_MODEL_H_
#define HASHBENCH_TESTS_SIMD_MODEL_H_

#include <array>
#include <cstddef>
#include <cstdint>

// One 128-bit vector; byte 0 is the least significant.
using ModelVector = std::array<std::uint8_t, 16>;

// The 32-bit lane value the vector path starts every lane from.
inline constexpr std::uint32_t MODEL_BASIS = 0x811C9DC5;
// The scalar multiplier of the finish.
inline constexpr std::uint32_t MODEL_PRIME = 709607;
// mul16's factors: the low and the high 16-bit half of 0x000AD3E7.
inline constexpr std::uint32_t MODEL_LOW_FACTOR = 54247;
inline constexpr std::uint32_t MODEL_HIGH_FACTOR = 10;

// The 16 bytes at p.
inline ModelVector model_load(const char* p) {
  ModelVector v{};
  for (std::size_t i = 0; i < 16; ++i) v[i] = static_cast<std::uint8_t>(p[i]);
  return v;
}

// `lane` in each of the four 32-bit lanes, little-endian.
inline ModelVector model_splat(std::uint32_t lane) {
  ModelVector v{};
  for (std::size_t i = 0; i < 16; ++i) {
    v[i] = static_cast<std::uint8_t>(lane >> (8 * (i % 4)));
  }
  return v;
}

// Lane k (bytes 4k to 4k + 3) as a 32-bit value.
inline std::uint32_t model_lane(const ModelVector& v, std::size_t k) {
  std::uint32_t lane = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    lane |= static_cast<std::uint32_t>(v[4 * k + i]) << (8 * i);
  }
  return lane;
}

// Bytewise exclusive or.
inline ModelVector model_xor(const ModelVector& a, const ModelVector& b) {
  ModelVector v{};
  for (std::size_t i = 0; i < 16; ++i) {
    v[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  }
  return v;
}

// Byte i of the result is byte i - 5 of x; bytes 0 to 4 are zero.
inline ModelVector model_shift5(const ModelVector& x) {
  ModelVector v{};
  for (std::size_t i = 5; i < 16; ++i) v[i] = x[i - 5];
  return v;
}

// Each 16-bit half times its factor, keeping the low 16 bits of the product.
inline ModelVector model_mul16(const ModelVector& x) {
  ModelVector v{};
  for (std::size_t half = 0; half < 8; ++half) {
    const std::uint32_t value = x[2 * half] | (x[2 * half + 1] << 8);
    const std::uint32_t factor =
        half % 2 == 0 ? MODEL_LOW_FACTOR : MODEL_HIGH_FACTOR;
    const std::uint32_t product = value * factor;
    v[2 * half] = static_cast<std::uint8_t>(product);
    v[2 * half + 1] = static_cast<std::uint8_t>(product >> 8);
  }
  return v;
}

// x rotated left by 5 bits as a 32-bit word.
inline std::uint32_t model_rotl5(std::uint32_t x) {
  return (x << 5) | (x >> 27);
}

// The vector path with `pieces` 48-byte pieces of each stream per step (1 for
// FNV1A_CorvennaTRIADiiXMM, 2 for FNV1A_Suvelle); length >= 96 * pieces.
inline std::uint32_t model_vector_path(const char* p, std::uint32_t length,
                                       std::uint32_t pieces) {
  const std::uint64_t stream_step = 48 * std::uint64_t{pieces};
  const std::uint64_t steps = length / (2 * stream_step) + 1;
  const std::uint64_t back = length - stream_step * steps;
  std::array<ModelVector, 3> acc = {model_splat(MODEL_BASIS),
                                    model_splat(MODEL_BASIS),
                                    model_splat(MODEL_BASIS)};
  for (std::uint64_t s = 0; s < steps; ++s) {
    for (std::uint64_t block = 0; block < 3 * pieces; ++block) {
      const std::uint64_t offset = s * stream_step + 16 * block;
      const ModelVector front = model_load(p + offset);
      const ModelVector rear = model_load(p + back + offset);
      // Accumulators take the blocks in turn; the middle one shifts the back
      // stream's block, the other two the front stream's.
      const std::size_t k = block % 3;
      const ModelVector mixed = k == 1 ? model_xor(model_shift5(rear), front)
                                       : model_xor(model_shift5(front), rear);
      acc[k] = model_mul16(model_xor(acc[k], mixed));
    }
  }
  const ModelVector v =
      model_mul16(model_xor(model_mul16(model_xor(acc[0], acc[1])), acc[2]));
  const std::uint32_t a =
      ((model_lane(v, 0) ^ MODEL_BASIS) * MODEL_PRIME ^ model_lane(v, 1)) *
      MODEL_PRIME;
  const std::uint32_t b =
      ((model_lane(v, 3) ^ MODEL_BASIS) * MODEL_PRIME ^ model_lane(v, 2)) *
      MODEL_PRIME;
  const std::uint32_t h = (a ^ model_rotl5(b)) * MODEL_PRIME;
  return h ^ (h >> 16);
}

// FNV1A_CorvennaTRIADiiXMM's vector path, for lengths from 96 up.
inline std::uint32_t model_xmm(const char* p, std::uint32_t length) {
  return model_vector_path(p, length, 1);
}

// FNV1A_Suvelle's vector path, for lengths from 192 up.
inline std::uint32_t model_suvelle(const char* p, std::uint32_t length) {
  return model_vector_path(p, length, 2);
}

#endif  // HASHBENCH_TESTS_SIMD_MODEL_H_
