// The timing state of hashbench's cells and the pool start they read.
#include "program_cell.h"

std::int32_t start_clock;
std::int32_t end_clock;
std::uint32_t iteration_counter;
std::uint32_t result_sink;
double elapsed_clocks;
alignas(8) unsigned char digest_buffer[32];
char* pool_start;
