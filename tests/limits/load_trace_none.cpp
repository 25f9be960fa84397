// Where loads cannot be traced: nothing.
#include "load_trace.h"

std::optional<std::vector<std::int64_t>> traced_loads(
    ReadLoop /*loop*/, std::uint32_t /*length*/) {
  return std::nullopt;
}
