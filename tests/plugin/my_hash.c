/* The hash that the header's example declares and wraps, defined here: a
 * seeded FNV-1a over 64 bits with the length mixed in, good enough to pass
 * every check. */
#include <stddef.h>
#include <stdint.h>

uint64_t my_hash(const void* data, size_t length, uint64_t seed);

uint64_t my_hash(const void* data, size_t length, uint64_t seed) {
  const unsigned char* p = (const unsigned char*)data;
  uint64_t h = 0xCBF29CE484222325u ^ seed;
  for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 0x100000001B3u;
  h ^= (uint64_t)length;
  h *= 0x100000001B3u;
  return h ^ (h >> 29);
}
