// The run sequence: preamble, memory pool, CRC tables, calibration, then the
// ten kernels in each of the four blocks. Every block moves 64 GB, so the cache
// levels show.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cell.h"
#include "driver.h"
#include "kernels.h"

char* pool_start;

namespace {

// Ten cells over one block, in the report's fixed order.
void measure_block(std::uint32_t length, std::uint32_t calls, int figure,
                   const char* unit) {
  measure<BURST_Read_4DWORDS>("BURST_Read_4DWORDS", length, calls, figure, unit,
                              "fetched");
  measure<BURST_Read_8DWORDSi>("BURST_Read_8DWORDSi", length, calls, figure,
                               unit, "fetched");
  measure_xxh256(length, calls, figure, unit);
  measure<FNV1A_Suvelle>("FNV1A_Suvelle", length, calls, figure, unit,
                         "hashed");
  measure<FNV1A_CorvennaTRIADiiXMM>("FNV1A_CorvennaTRIADiiXMM", length, calls,
                                    figure, unit, "hashed");
  measure<FNV1A_CorvennaTRIADii>("FNV1A_CorvennaTRIADii", length, calls, figure,
                                 unit, "hashed");
  measure<FNV1A_CorvennaTRIAD>("FNV1A_CorvennaTRIAD", length, calls, figure,
                               unit, "hashed");
  measure<FNV1A_Talvane>("FNV1A_Talvane", length, calls, figure, unit,
                         "hashed");
  measure<FNV1A_Delmarth>("FNV1A_Delmarth", length, calls, figure, unit,
                          "hashed");
  measure<CRC32_SlicingBy8K2>("CRC32_SlicingBy8K2", length, calls, figure, unit,
                              "hashed");
}

void print_header(const char* format, int a, int b) {
  std::printf(format, a, b);
  std::fflush(stdout);
}

}  // namespace

std::uintptr_t pool_start_for(std::uintptr_t allocation) {
  // Strictly above: an address already on a 64-byte boundary moves a whole 64
  // bytes.
  return allocation - allocation % 64 + 64;
}

int run_benchmark() {
  print_preamble();
  std::printf("Allocating HASH memory %luMB ... ", 512UL);
  std::fflush(stdout);
  void* allocation = std::malloc(POOL_BYTES);
  if (allocation == nullptr) {
    std::puts("\nTarnwick: Needed memory allocation denied!\n");
    std::fflush(stdout);
    return 1;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(allocation);
  pool_start =
      static_cast<char*>(allocation) + (pool_start_for(address) - address);
  std::printf("OK\n");
  std::memset(pool_start, 0, ZEROED_BYTES);
  std::printf("\nMemory pool starting address: %p ... ",
              static_cast<void*>(pool_start));
  std::printf("64 byte aligned, OK\n");
  std::fflush(stdout);

  build_crc_tables();
  calibrate();

  print_header("\nFetching/Hashing a %dMB block 1024 times i.e. %dGB ...\n", 64,
               64);
  measure_block(0x4000000, 1024, 64, "MB");
  print_header("\nFetching/Hashing a %dMB block 32*1024 times ...\n", 2, 0);
  measure_block(0x200000, 32768, 2, "MB");
  print_header("\nFetching/Hashing a %dKB block 512*1024 times ...\n", 128, 0);
  measure_block(0x20000, 524288, 128, "KB");
  print_header("\nFetching/Hashing a %dKB block 4*1024*1024 times ...\n", 16,
               0);
  measure_block(0x4000, 4194304, 16, "KB");
  return 1;
}
