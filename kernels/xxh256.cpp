// XXH_256: a four-lane 64-bit multiply-and-rotate hash into a 256-bit digest.
//
// Four accumulators start at the seed length * XXH_MULTIPLIER. While more than
// 192 bytes remain, a 128-byte block goes in as four steps of four words, one
// word per lane per step. Each step multiplies one lane by XXH_MULTIPLIER, in
// turn lane 2, 3, 4, 1, and the lane before it adds that fresh value; the other
// two lanes only rotate and add. So each lane is multiplied once a block, and
// the lanes meet only through the one cross-addition a step: four chains that
// the processor runs side by side, the multiplies of one overlapping the
// rotates and adds of the others. What is left, at most 192 bytes (65 to 192
// after a bulk block), goes through 32-byte middle steps, which chain all four
// lanes (fine for at most five steps), and the last 0 to 32 bytes (the whole
// input up to 32 bytes, else 1 to 32) are copied over the start of the caller's
// digest before the lanes are added to its four little-endian words.
//
// The bulk loop's longest loop-carried chain runs through all four lanes, 40
// cycles per three blocks when each fresh product waits on one add, 44 when it
// waits on two. Neither shows: a block is 40 ALU instructions, 20 of them
// rotates and multiplies that only two of the four ALUs take, and every one of
// them is within a cycle or two of that chain, so the loop runs at 16 to 17
// cycles a block whichever way the adds are grouped. What does show is the
// loop's own work, so the number of blocks is worked out before the loop,
// which then ends on a pointer compare: the length's subtraction and test were
// two more ALU instructions a block.
//
// The digest is the caller's and keeps its bytes between calls: a tail shorter
// than 32 bytes leaves the rest of the buffer as it was, so those words gather
// the lanes of every call. Blocks whose length is a multiple of 32 overwrite it
// all and so give the same digest every time.
#include <cstdint>
#include <cstring>

#include "kernel_constants.h"
#include "kernels.h"
#include "load.h"

namespace {

// The left-rotation distances of acc1 to acc4.
constexpr unsigned ROT1 = 29;
constexpr unsigned ROT2 = 31;
constexpr unsigned ROT3 = 33;
constexpr unsigned ROT4 = 35;

// Adds v to the little-endian 64-bit word at `word`.
inline void add_to_word(char* word, std::uint64_t v) {
  const std::uint64_t sum = load_u64(word) + v;
  std::memcpy(word, &sum, sizeof sum);
}

}  // namespace

void XXH_256(const char* p, std::uint64_t length, void* digest) {
  const std::uint64_t seed = length * XXH_MULTIPLIER;
  std::uint64_t acc1 = seed, acc2 = seed, acc3 = seed, acc4 = seed;

  // Stopping while up to 192 bytes remain leaves the middle steps at least 65
  // of them.
  if (length > 192) {
    const std::uint64_t blocks = (length - 193) / 128 + 1;
    const char* const end = p + 128 * blocks;
    length -= 128 * blocks;
    do {
      // Step 1: acc2 is multiplied, acc1 adds its new value.
      acc2 = (rotl64(acc2, ROT2) + load_u64(p + 8)) * XXH_MULTIPLIER;
      acc1 = rotl64(acc1, ROT1) + load_u64(p) + acc2;
      acc3 = rotl64(acc3, ROT3) + load_u64(p + 16);
      acc4 = rotl64(acc4, ROT4) + load_u64(p + 24);
      // Step 2: acc3 is multiplied, acc2 adds it.
      acc3 = (rotl64(acc3, ROT3) + load_u64(p + 48)) * XXH_MULTIPLIER;
      acc2 = rotl64(acc2, ROT2) + load_u64(p + 40) + acc3;
      acc1 = rotl64(acc1, ROT1) + load_u64(p + 32);
      acc4 = rotl64(acc4, ROT4) + load_u64(p + 56);
      // Step 3: acc4 is multiplied, acc3 adds it.
      acc4 = (rotl64(acc4, ROT4) + load_u64(p + 88)) * XXH_MULTIPLIER;
      acc3 = rotl64(acc3, ROT3) + load_u64(p + 80) + acc4;
      acc1 = rotl64(acc1, ROT1) + load_u64(p + 64);
      acc2 = rotl64(acc2, ROT2) + load_u64(p + 72);
      // Step 4: acc1 is multiplied, acc4 adds it.
      acc1 = (rotl64(acc1, ROT1) + load_u64(p + 96)) * XXH_MULTIPLIER;
      acc4 = rotl64(acc4, ROT4) + load_u64(p + 120) + acc1;
      acc2 = rotl64(acc2, ROT2) + load_u64(p + 104);
      acc3 = rotl64(acc3, ROT3) + load_u64(p + 112);
      p += 128;
    } while (p != end);
  }

  // Here the neighbour comes in before the rotation, not after it as above.
  while (length > 32) {
    acc1 = (rotl64(acc1, ROT1) + load_u64(p)) * XXH_MULTIPLIER;
    acc2 = (rotl64(acc2 + acc1, ROT2) + load_u64(p + 8)) * XXH_MULTIPLIER;
    acc3 = (rotl64(acc3 + acc2, ROT3) + load_u64(p + 16)) * XXH_MULTIPLIER;
    acc4 = (rotl64(acc4 + acc3, ROT4) + load_u64(p + 24)) * XXH_MULTIPLIER;
    acc1 += acc4;
    p += 32;
    length -= 32;
  }

  // `length` is now the tail, 0 to 32 bytes; the buffer's bytes beyond it stay
  // as they are.
  char* out = static_cast<char*>(digest);
  // An empty input may be null; memcpy wants a valid source even for 0 bytes.
  if (length != 0) std::memcpy(out, p, length);
  add_to_word(out, acc1);
  add_to_word(out + 8, acc2);
  add_to_word(out + 16, acc3);
  add_to_word(out + 24, acc4);
}
