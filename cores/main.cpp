// hashbench_cores: the ten kernels of hashbench on every core at once, at each
// block size and core count. See docs/cores.md.
#include <iostream>
#include <string>
#include <vector>

#include "run_cores.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return run_cores(args, std::cout, std::cerr);
}
