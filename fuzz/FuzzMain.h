#pragma once
// The entry point every libFuzzer target shares: the input goes to one property check of
// FuzzChecks*.h, and a broken property stops the run with the check's own words, so that
// libFuzzer keeps the input as a crash (scripts/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#define KALDEO_FUZZ_TARGET(check)                                                     \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    const std::string problem =                                                       \
        check(std::string_view(reinterpret_cast<const char*>(data), size));           \
    if (!problem.empty()) {                                                           \
      std::fprintf(stderr, "property broken: %s\n", problem.c_str());                 \
      __builtin_trap();                                                               \
    }                                                                                 \
    return 0;                                                                         \
  }
