// A planted over-read: one byte after a block flush against a guard page, the
// fault a kernel that reads past its block would make. The program must die of
// it; the test that runs it passes only if it does, so a platform that forgives
// such a crash (Wine's crash debugger can end the program with status 0) fails
// that test instead of letting every guard-page sweep pass unchecked.
#include <cstdio>

#include "guard_page.h"

int main() {
  const char data[64] = {1};
  const char* block = guarded_copy(data, sizeof data, Guard::kAfter);
  // Output before the fault, as a test has: with Wine's crash debugger on, the
  // status is then often 0.
  std::printf("reading the byte after a guarded block\n");
  std::fflush(stdout);
  const char past = *static_cast<const volatile char*>(block + sizeof data);
  std::printf("read %d after the block without a fault\n", past);
  return 0;
}
