// hashbench: throughput of ten hash and memory-read kernels over blocks of 16
// KB, 128 KB, 2 MB and 64 MB already in memory. Arguments are ignored; the exit
// status is always 1.
#include <cstdlib>

#include "run.h"

int main() { std::exit(run_benchmark()); }
