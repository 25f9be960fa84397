// The thread's CPU on Windows: GetCurrentProcessorNumberEx, the processor
// group and the number within it.
#include <windows.h>

#include "cpu.h"

namespace {

// A processor group holds at most 64 processors (one KAFFINITY mask).
constexpr int kGroupWidth = 64;

}  // namespace

int current_cpu() {
  PROCESSOR_NUMBER number = {};
  GetCurrentProcessorNumberEx(&number);
  return number.Group * kGroupWidth + number.Number;
}
