// Replays the seeds and every input that once broke a fuzzer property (see scripts/fuzz.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../fuzz/FuzzChecks.h"

namespace {

using Check = std::string (*)(std::string_view);

// The check reports success as an empty string. Any other text fails the test and is printed with
// the path of the input that caused it.
void replay(const char* folder, Check check) {
  const std::filesystem::path dir =
      std::filesystem::path(KALDEO_SOURCE_DIR) / "tests/platform/corpus" / folder;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(check(bytes), "") << entry.path();
    ++files;
  }
  // An empty corpus folder would run no checks at all and still pass, so at least one file is
  // required.
  EXPECT_GT(files, 0) << dir;
}

TEST(FuzzCorpus, Cp932) { replay("cp932", fuzzcheck::cp932); }
TEST(FuzzCorpus, IniFile) { replay("inifile", fuzzcheck::iniFile); }
TEST(FuzzCorpus, RegistryFile) { replay("registry", fuzzcheck::registryFile); }

}  // namespace
