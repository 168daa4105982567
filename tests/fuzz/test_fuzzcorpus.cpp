// Replays the seeds and every input that once broke a fuzzer property (see scripts/fuzz.sh)
// through the same checks, so that a fault a fuzzer found stays found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../fuzz/FuzzChecks.h"
#include "../../fuzz/FuzzChecksCommandLines.h"
#include "../../fuzz/FuzzChecksSjisText.h"
#include "../../fuzz/FuzzChecksSql.h"
#include "../../fuzz/FuzzChecksXml.h"

namespace {

using Check = std::string (*)(std::string_view);

struct Target {
  // Serves both as the subfolder of the corpus and as the test's name suffix, so it must be unique
  // and hold only letters, digits and underscores, as GoogleTest demands.
  const char* folder;
  // Returns an empty string when the properties hold; other text is the failure shown.
  Check check;
};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryKeptInputKeepsTheProperties) {
  const Target& t = GetParam();
  const std::filesystem::path dir =
      std::filesystem::path(KALDEO_SOURCE_DIR) / "tests/fuzz/corpus" / t.folder;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Binary mode and stream buffer iterators take the bytes unchanged, zeros, line ends and
    // blanks included.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT rather than ASSERT: one bad input does not hide the others in the folder.
    EXPECT_EQ(t.check(bytes), "") << entry.path();
    ++files;
  }
  // An empty folder would otherwise pass without having checked anything.
  EXPECT_GT(files, 0) << dir;
}

// A new target needs a corpus folder with at least one file; directory_iterator throws when the
// folder is missing.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(Target{"cp932", fuzzcheck::cp932},
                                           Target{"inifile", fuzzcheck::iniFile},
                                           Target{"registry", fuzzcheck::registryFile},
                                           Target{"wizardargs", fuzzcheck::wizardCommandLine},
                                           Target{"cliargs", fuzzcheck::cliArguments},
                                           Target{"clilist", fuzzcheck::cliListFile},
                                           Target{"namedparams", fuzzcheck::namedParams},
                                           Target{"sjistext", fuzzcheck::sjisText},
                                           Target{"xmltext", fuzzcheck::xmlText},
                                           Target{"xmldata", fuzzcheck::xmlDataBlock}),
                         [](const ::testing::TestParamInfo<Target>& i) {
                           return std::string(i.param.folder);
                         });

}  // namespace
