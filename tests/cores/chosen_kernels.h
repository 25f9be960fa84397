// The kernels a test's options choose among the ten, as run_cores chooses
// them when no plug-in is loaded.
#ifndef HASHBENCH_TESTS_CORES_CHOSEN_KERNELS_H_
#define HASHBENCH_TESTS_CORES_CHOSEN_KERNELS_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_list.h"
#include "options.h"

inline std::vector<ListedKernel> chosen_kernels(const Options& options) {
  KernelList list;
  std::string error;
  std::vector<ListedKernel> chosen;
  EXPECT_TRUE(add_builtins(list, error)) << error;
  EXPECT_TRUE(choose_kernels(options, list, chosen, error)) << error;
  return chosen;
}

#endif  // HASHBENCH_TESTS_CORES_CHOSEN_KERNELS_H_
