// libFuzzer target; built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "FuzzChecks.h"

// Passes the raw input to the CP932 check; an empty result means the property held, other text is
// printed before trapping.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      fuzzcheck::cp932(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "property broken: %s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
