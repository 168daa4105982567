/*
 * Checks where the program finds its folders, names, network shares and free drive letters. Tests
 * of folders and names steer the platform functions through environment variables, which they
 * change with EnvGuard. Mounts and used drive letters are passed in as text, so no real mount is
 * needed, though the search for shares also looks into real folders made by the test.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    const char* v = std::getenv(name);
    // An empty optional means that the variable was not set, which is not the same as being set to
    // an empty string. The text is copied before the caller changes the variable.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SystemInfo, EnvironmentOverridesEveryLocationAndName) {
  EnvGuard env;
  env.set("KALDEO_PROGRAM_DIR", "/opt/prog");
  // The trailing slash is there to be dropped: the folder is reported as "/home/u/Docs".
  env.set("KALDEO_DOCUMENTS", "/home/u/Docs/");
  env.set("KALDEO_COMMON_APPDATA", "/srv/common");
  env.set("KALDEO_USER_APPDATA", "/home/u/appdata");
  env.set("KALDEO_DESKTOP", "/home/u/Desk");
  env.set("KALDEO_COMPUTERNAME", "PC-01");
  env.set("KALDEO_USERNAME", "tanaka");
  EXPECT_EQ(platform::programFolder(), "/opt/prog");
  EXPECT_EQ(platform::documentsFolder(), "/home/u/Docs");
  EXPECT_EQ(platform::appDataFolder(true), "/srv/common");
  EXPECT_EQ(platform::appDataFolder(false), "/home/u/appdata");
  EXPECT_EQ(platform::specialFolder("desktop"), "/home/u/Desk");
  EXPECT_EQ(platform::specialFolder("mydocument"), "/home/u/Docs");
  // A folder name that is not known gives the program folder.
  EXPECT_EQ(platform::specialFolder("other"), "/opt/prog");
  EXPECT_EQ(platform::computerName(), "PC-01");
  EXPECT_EQ(platform::userName(), "tanaka");
  EXPECT_EQ(platform::systemDirectory(), "/usr/lib");
  EXPECT_EQ(platform::systemDriveRoot(), "/");
  fs::path folder = "/";
  EXPECT_TRUE(platform::checkWritableFolder(folder));
  EXPECT_EQ(folder, "/");
}

TEST(SystemInfo, DefaultsComeFromTheMachine) {
  EnvGuard env;
  // Cleared first, so that settings in the shell that runs the test do not hide the defaults.
  for (const char* n : {"KALDEO_PROGRAM_DIR", "KALDEO_COMPUTERNAME", "KALDEO_USERNAME",
                        "KALDEO_COMMON_APPDATA", "KALDEO_USER_APPDATA"}) {
    env.unset(n);
  }
  // This ties the test to the name of its own executable; renaming the build target requires a
  // change here.
  EXPECT_TRUE(fs::exists(platform::executableFolder() / "platform_test_systeminfo"));
  EXPECT_FALSE(platform::computerName().isEmpty());
  EXPECT_FALSE(platform::userName().isEmpty());
  EXPECT_EQ(platform::appDataFolder(true), "/var/lib/kaldeo");
  EXPECT_NE(platform::appDataFolder(true), platform::appDataFolder(false));
}

// An installed program has no AppInfo.ini beside it: the user's own copy wins over the
// system-wide one, and the logs go to the user's state folder. KALDEO_PROGRAM_DIR still
// overrides both, and is no installed layout (its parent keeps the logs as before).
TEST(SystemInfo, InstalledSettingsAndLogPlaces) {
  TempDir dir("installed");
  EnvGuard env;
  env.unset("KALDEO_PROGRAM_DIR");
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  env.set("XDG_STATE_HOME", (dir / "state").string());
  // A settings file beside the test program would not be an installed layout, and the checks below
  // would then mean nothing.
  ASSERT_FALSE(fs::exists(platform::executableFolder() / "AppInfo.ini"));

  EXPECT_EQ(platform::programFolder(), "/etc/kaldeo");
  EXPECT_TRUE(platform::installedLayout());
  EXPECT_EQ(platform::userLogFolder(), dir / "state" / "kaldeo");

  // The folder has to exist first, since opening a stream for writing creates the file but not its
  // parents.
  fs::create_directories(dir / "config" / "kaldeo");
  { std::ofstream(dir / "config" / "kaldeo" / "AppInfo.ini") << "[APPLICATION]\n"; }
  EXPECT_EQ(platform::programFolder(), dir / "config" / "kaldeo");
  EXPECT_TRUE(platform::installedLayout());

  // A relative XDG folder is ignored: it would depend on the working folder.
  env.set("XDG_CONFIG_HOME", "config");
  env.set("XDG_STATE_HOME", "state");
  // With the relative folders ignored, the places are derived from HOME, so the log folder becomes
  // home/.local/state/kaldeo.
  env.set("HOME", (dir / "home").string());
  EXPECT_EQ(platform::programFolder(), "/etc/kaldeo");
  EXPECT_EQ(platform::userLogFolder(), dir / "home" / ".local" / "state" / "kaldeo");

  env.set("KALDEO_PROGRAM_DIR", "/opt/prog/");
  EXPECT_EQ(platform::programFolder(), "/opt/prog");
  EXPECT_FALSE(platform::installedLayout());
}

TEST(SystemInfo, NetworkSharesFromMountinfo) {
  TempDir dir("mounts");
  // A mount counts as a share root only if it holds this folder, in lower or upper case. "plain"
  // goes without it, and "local" has it but sits on a local disk.
  fs::create_directories(dir / "nfs share/tolvanezaimu");
  fs::create_directories(dir / "cifs/TOLVANEZAIMU");
  fs::create_directories(dir / "sshfs/tolvanezaimu");
  fs::create_directories(dir / "plain");
  fs::create_directories(dir / "local/tolvanezaimu");
  const std::string root = dir.path().string();
  // Mountinfo writes a blank in a path as the octal escape \040. The number of optional fields
  // such as "shared:1" varies, so the file system type has to be found after the lone "-". The
  // last two lines are malformed: one is no entry, the other has nothing after the dash.
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:50 / " +
      root +
      "/nfs\\040share rw,relatime shared:30 - nfs4 srv:/export rw,vers=4.2\n"
      "41 22 0:51 / " +
      root +
      "/cifs rw - cifs //srv/share rw\n"
      "42 22 0:52 / " +
      root +
      "/sshfs rw - fuse.sshfs u@srv:/ rw\n"
      "43 22 0:53 / " +
      root +
      "/plain rw - 9p hostshare rw\n"
      "44 22 8:2 / " +
      root +
      "/local rw - ext4 /dev/sdb1 rw\n"
      "garbage line\n"
      "45 22 0:54 / /x rw - \n";
  const auto all = platform::networkMounts(mountinfo);
  // Leaves out both ext4 mounts and the two malformed lines; nfs4, cifs, fuse.sshfs and 9p remain,
  // in the order of the text.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].mountPoint, dir / "nfs share");
  EXPECT_EQ(all[0].fsType, "nfs4");
  EXPECT_EQ(all[0].source, "srv:/export");
  EXPECT_EQ(all[3].fsType, "9p");
  const auto shares = platform::networkShareRoots(mountinfo);
  // The 9p mount drops out here because its folder lacks the expected subfolder.
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares[0].mountPoint, dir / "nfs share");
  EXPECT_EQ(shares[1].mountPoint, dir / "cifs");
  EXPECT_EQ(shares[2].mountPoint, dir / "sshfs");
  EXPECT_TRUE(platform::networkMounts("").empty());
}

TEST(SystemInfo, NextFreeDriveLetterCountsDownFromZ) {
  EXPECT_EQ(platform::nextFreeDriveLetter(""), 'Z');
  // Used letters count in either case and in any order, so with Z and Y taken the next is X.
  EXPECT_EQ(platform::nextFreeDriveLetter("zY"), 'X');
  // With Z down to D all taken, the result is a NUL character; A, B and C are not offered.
  EXPECT_EQ(platform::nextFreeDriveLetter("ZYXWVUTSRQPONMLKJIHGFED"), '\0');
}

}  // namespace
