// The loads of a read loop traced on x86-64 Linux: page protection and the
// trap flag, from the signals' contexts.
#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "load_trace.h"
#include "pages.h"

// The loads of one pass, traced: the block and a page on either side are made
// inaccessible, each load faults, and the fault's handler records its address,
// opens the pages and sets the trap flag; after that one instruction the trap's
// handler closes them again.
namespace {

constexpr std::size_t kMaxLoads = 8192;
constexpr greg_t kTrapFlag = 0x100;

unsigned char* region = nullptr;
std::size_t region_bytes = 0;
std::uintptr_t loads[kMaxLoads];
std::size_t count = 0;

void on_fault(int, siginfo_t* info, void* context) {
  const unsigned char* const at = static_cast<unsigned char*>(info->si_addr);
  if (at < region || at >= region + region_bytes || count == kMaxLoads) {
    // Not a load of the block: the fault happens again, and ends the test.
    signal(SIGSEGV, SIG_DFL);
    return;
  }
  loads[count++] = reinterpret_cast<std::uintptr_t>(at);
  set_access(region, region_bytes, Access::kRead);
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

void on_step(int, siginfo_t*, void* context) {
  set_access(region, region_bytes, Access::kNone);
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
}

volatile std::uint32_t sink;

}  // namespace

// The offset from the block's start of every load of one pass over `length`
// bytes, in order.
std::optional<std::vector<std::int64_t>> traced_loads(ReadLoop loop,
                                                      std::uint32_t length) {
  const std::size_t page = page_size();
  region_bytes = page + (length + page - 1) / page * page + page;
  void* const pages = allocate_pages(region_bytes);
  if (pages == nullptr) {
    ADD_FAILURE() << "no pages to trace in";
    return std::vector<std::int64_t>{};
  }
  region = static_cast<unsigned char*>(pages);
  const char* const block = reinterpret_cast<const char*>(region + page);
  struct sigaction fault = {}, step = {}, old_fault = {}, old_step = {};
  fault.sa_sigaction = on_fault;
  fault.sa_flags = SA_SIGINFO;
  step.sa_sigaction = on_step;
  step.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &fault, &old_fault);
  sigaction(SIGTRAP, &step, &old_step);
  count = 0;
  set_access(region, region_bytes, Access::kNone);
  sink = loop(block, length);
  set_access(region, region_bytes, Access::kReadWrite);
  sigaction(SIGSEGV, &old_fault, nullptr);
  sigaction(SIGTRAP, &old_step, nullptr);
  std::vector<std::int64_t> offsets;
  for (std::size_t i = 0; i < count; ++i)
    offsets.push_back(
        static_cast<std::int64_t>(loads[i]) -
        static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(block)));
  free_pages(pages, region_bytes);
  return offsets;
}
