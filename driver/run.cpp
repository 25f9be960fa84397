// The run sequence: preamble, memory pool, CRC tables, calibration, then the
// ten kernels in each of the four blocks. Every block moves 64 GB, so the cache
// levels show.
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "calibration.h"
#include "cell.h"
#include "kernels.h"
#include "plan.h"
#include "preamble.h"
#include "program_cell.h"
#include "report.h"

void* allocate_pool(std::size_t bytes) { return std::malloc(bytes); }

void* (*pool_allocator)(std::size_t bytes) = allocate_pool;

namespace {

// One cell: kernel K's calls timed into the globals, then its report line. The
// block's length and calls are read first, in this order, so the cells compile
// to the instructions they always had.
template <std::size_t K>
void measure(const Block& block) {
  const std::uint32_t length = block.length;
  const std::uint32_t calls = block.calls;
  time_cell<K>(program_cell, length, calls);
  report_cell(KERNELS[K], block);
}

// The block's ten cells, in the order of the kernel table.
template <std::size_t... K>
void measure_kernels(const Block& block, std::index_sequence<K...> /*order*/) {
  (measure<K>(block), ...);
}

void measure_block(const Block& block) {
  measure_kernels(block, std::make_index_sequence<KERNEL_COUNT>());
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
  void* allocation = pool_allocator(POOL_BYTES);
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

  for (const Block& block : BLOCKS) {
    const auto gb =
        static_cast<int>((std::uint64_t{block.length} * block.calls) >> 30);
    print_header(block_header(block), block.figure, gb);
    measure_block(block);
  }
  return 1;
}
