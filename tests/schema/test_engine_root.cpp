// The tests, and every program they start, run on the build's own Firebird root: its
// configuration names its own security database, and the plugin the engine loads is the
// one this build made. Another build (another preset) has a root of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(EngineRoot, TestsRunOnThisBuildsPrivateRoot) {
  const char* env = std::getenv("FIREBIRD");
  ASSERT_NE(env, nullptr) << "ctest gives every test FIREBIRD";
  const fs::path root = fs::canonical(env);
  EXPECT_EQ(root, fs::canonical(fs::path(KALDEO_BINARY_DIR) / "firebird"));

  const std::string conf = readAll(root / "firebird.conf");
  EXPECT_NE(conf.find("SecurityDatabase = " + (root / "security3.fdb").string()), std::string::npos)
      << conf;
  EXPECT_NE(readAll(root / "databases.conf").find((root / "security3.fdb").string()),
            std::string::npos);

  // The plugin folder is the root's own, and holds exactly what this build made.
  const fs::path udr = root / "plugins" / "udr";
  EXPECT_FALSE(fs::is_symlink(udr));
  EXPECT_FALSE(fs::is_symlink(root / "plugins"));
  const fs::path plugin = udr / "libkaldeo_udr.so";
  ASSERT_TRUE(fs::is_regular_file(plugin));
  EXPECT_FALSE(fs::is_symlink(plugin));
  EXPECT_EQ(readAll(plugin), readAll(fs::path(KALDEO_BINARY_DIR) / "udr" / "libkaldeo_udr.so"));
  // The engine itself comes from the packaged one.
  EXPECT_TRUE(fs::exists(root / "plugins" / "libEngine12.so"));
  EXPECT_TRUE(fs::exists(root / "firebird.msg"));
}
