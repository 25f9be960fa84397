// Prints one kernel result computed through the installed hashbench library.
#include <hashbench/kernels.h>

#include <cstdint>
#include <cstdio>

int main() {
  // Byte i is i*i mod 256: 0, 1, 4, 9, ..., 225.
  char block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<char>(i * i % 256);
  const std::uint32_t r = BURST_Read_4DWORDS(block, sizeof block);
  std::printf("BURST_Read_4DWORDS=0x%08X\n", static_cast<unsigned>(r));
  return 0;
}
