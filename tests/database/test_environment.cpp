/*
 * Checks how InitEnvironment turns a set of outside locations into the program's folders, its
 * settings file and the login values in a TSystemDef. The fixture builds a small installation
 * below a temporary folder; a typical test changes one input, calls InitEnvironment, then compares
 * the filled structures or the raw bytes of the settings file. The sources and appInfo must be
 * filled before the call, because the product folder and the file name come from them. The last
 * two tests leave the fixture and set process environment variables, read back through
 * currentEnvironmentSources; one goes on to the global environment() and systemDef().
 */
#include "database/Environment.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "TempDir.h"
#include "database/DbDefaults.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CRLF and bytes that are not text exactly as given, and truncation lets a loop
// replace the file of its previous case. The folder must already exist, since a stream creates
// none.
void writeBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to an empty text. The tests of the
  // fallbacks use both.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv. A variable that was not set leaves old_ empty, and the destructor then unsets it
    // again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Runs fn in a child as the unprivileged user nobody when we are root (root ignores file
// modes); returns its exit code.
int runUnprivileged(const std::function<int()>& fn) {
  // The child works on a copy of the process. Whatever fn changes in memory is lost, and only its
  // exit code comes back, so expectations belong in the parent.
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      // The order matters: supplementary groups, then group ids, then user ids, because after
      // giving up root the process may no longer change its groups. Real, effective and saved ids
      // are all set, so root cannot be taken back. 99 reports that this step failed.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(99);
    }
    // _exit skips the exit handlers and destructors inherited from the parent; returning instead
    // would let the child carry on with the remaining tests.
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 98 stands for a child ended by a signal and, like 99, lies apart from the codes that fn
  // returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// GoogleTest builds a new fixture object for each test, so env and def start from their defaults
// and no folder is shared between tests.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two levels deep, so that the parent folder and its print, help and sql folders still lie
    // inside the temporary folder.
    sources.programDir = dir / "prog" / "bin";
    sources.commonAppDataDir = dir / "common";
    sources.documentsDir = dir / "docs";
    sources.userTempDir = dir / "usertemp";
    sources.userName = "tester";
    sources.computerName = "PC1";
    // Only these two folders are made. common and docs stay missing, so a test can see
    // InitEnvironment create what it needs below them.
    fs::create_directories(sources.programDir);
    fs::create_directories(sources.userTempDir);
    env.appInfo.appName = "tolvanezaimu";
    env.appInfo.homeDir = "TolvaneZaimu";
  }
  fs::path dataDir() const { return dir / "common" / "TolvaneZaimu"; }
  fs::path settingsFile() const { return dataDir() / "tolvanezaimu.ini"; }
  // Creates the data folder itself, because the tests call it before InitEnvironment has had a
  // chance to.
  void writeSettings(const std::string& bytes) {
    fs::create_directories(dataDir());
    writeBytes(settingsFile(), bytes);
  }

  // Some cases run an unprivileged child on these files.
  TempDir dir{"env", TempDir::Reach::everyone};
  TEnvironmentSources sources;
  TEnvironment env;
  TSystemDef def;
};

}  // namespace

TEST_F(EnvironmentTest, DerivesEveryFolderAndCreatesTheWritableOnes) {
  sources.programDir = dir / "prog" / "bin/";  // a trailing delimiter is dropped
  InitEnvironment(sources, env, def);
  // fs::path compares element by element, and a trailing slash adds an empty last element. This
  // line would therefore fail if the slash had been kept, and parent_path would then give prog/bin
  // instead of prog.
  EXPECT_EQ(env.programDir, dir / "prog" / "bin");
  EXPECT_EQ(env.parentDir, dir / "prog");
  EXPECT_EQ(env.printDir, dir / "prog" / "print");
  EXPECT_EQ(env.helpDir, dir / "prog" / "help");
  EXPECT_EQ(env.sqlDir, dir / "prog" / "sql");
  EXPECT_EQ(env.dataDir, dataDir());
  EXPECT_EQ(env.iniDir, dataDir() / "ini");
  EXPECT_EQ(env.logDir, dataDir() / "log");
  EXPECT_EQ(env.tempDir, dataDir() / "temp");
  EXPECT_EQ(env.docDataDir, dir / "docs" / "TolvaneZaimu");
  EXPECT_EQ(env.userTempDir, dir / "usertemp");
  EXPECT_EQ(env.systemDir, fs::path("/usr/lib"));
  EXPECT_EQ(env.productSettingsFile, settingsFile());
  EXPECT_EQ(env.windowsUser, "tester");
  EXPECT_EQ(env.computerName, "PC1");
  EXPECT_EQ(env.windowsMajorVersion, 10);
  for (const fs::path& d : {env.iniDir, env.logDir, env.tempDir, env.docDataDir})
    EXPECT_TRUE(fs::is_directory(d)) << d;
  EXPECT_FALSE(fs::exists(env.printDir));  // read-only folders are not created
  EXPECT_TRUE(def.appNameForMessages.isEmpty());
  EXPECT_TRUE(def.dataPath.empty());
}

TEST_F(EnvironmentTest, FallbacksOfTheOutsideSources) {
  // change edits a copy of the fixture's sources, check looks at the environment that results from
  // it.
  struct Case {
    const char* name;
    std::function<void(TEnvironmentSources&)> change;
    std::function<void(const TEnvironment&)> check;
  } cases[] = {
      {"no common application data: program folder", [](auto& s) { s.commonAppDataDir.clear(); },
       [&](const TEnvironment& e) { EXPECT_EQ(e.dataDir, dir / "prog" / "bin" / "TolvaneZaimu"); }},
      {"no documents folder: program folder", [](auto& s) { s.documentsDir.clear(); },
       [&](const TEnvironment& e) {
         // The home folder is still appended to the replacement: prog/bin plus TolvaneZaimu, the
         // same place the data folder falls back to.
         EXPECT_EQ(e.docDataDir, dir / "prog" / "bin" / "TolvaneZaimu");
       }},
      {"temporary folder that does not exist", [&](auto& s) { s.userTempDir = dir / "gone"; },
       [](const TEnvironment& e) { EXPECT_TRUE(e.userTempDir.empty()); }},
      {"computer name unreadable", [](auto& s) { s.computerName.clear(); },
       [](const TEnvironment& e) { EXPECT_EQ(e.computerName, "PCNAME-ERROR"); }},
      {"user name unreadable", [](auto& s) { s.userName.clear(); },
       [](const TEnvironment& e) { EXPECT_TRUE(e.windowsUser.isEmpty()); }},
  };
  for (const auto& c : cases) {
    // Fresh copies in each round, so that one case's cleared source does not leak into the next.
    TEnvironmentSources s = sources;
    c.change(s);
    TEnvironment e;
    e.appInfo = env.appInfo;
    TSystemDef d;
    // An assertion, because checking an environment that was only partly filled would just add
    // misleading failures.
    ASSERT_NO_THROW(InitEnvironment(s, e, d)) << c.name;
    c.check(e);
  }
}

TEST_F(EnvironmentTest, HomeDirWrittenOnWindowsOrAsAnAbsolutePathStaysBelowTheShellFolder) {
  // Joining fs::path objects drops the left side when the right one is absolute: common /
  // "/Tolvane/Zaimu" would be /Tolvane/Zaimu. The expected result shows the leading delimiter
  // removed and the backslashes taken as separators.
  env.appInfo.homeDir = "\\Tolvane\\Zaimu";
  InitEnvironment(sources, env, def);
  EXPECT_EQ(env.dataDir, dir / "common" / "Tolvane" / "Zaimu");
  EXPECT_EQ(env.docDataDir, dir / "docs" / "Tolvane" / "Zaimu");
}

TEST_F(EnvironmentTest, NoDataFolderIsAnErrorWithTheStartUpMessage) {
  // Both have to be empty. With only the common folder missing, the program folder would take its
  // place and no error would arise.
  sources.programDir.clear();
  sources.commonAppDataDir.clear();
  try {
    InitEnvironment(sources, env, def);
    FAIL() << "no error";
  } catch (const EEnvironmentError& e) {
    EXPECT_EQ(e.message(),
              QString::fromUtf8("アプリケーションの初期化に失敗しました。\rを終了します。\r"
                                "データフォルダの取得に失敗しました。"));
  }
}

TEST_F(EnvironmentTest, AMissingSettingsFileIsWrittenWithTheDefaults) {
  def.connectMode = 0;
  def.hostName = "leftover";  // stand-alone: never written
  InitEnvironment(sources, env, def);
  const std::string sysDir = (dataDir() / "data").string();
  // A comparison of the whole file, which fixes the order of sections and keys, the CRLF line ends
  // and the blank lines between sections. HOSTNAME is empty although def held a host name before
  // the call.
  EXPECT_EQ(readBytes(settingsFile()),
            "[APPLICATION]\r\nTOP=0\r\nLEFT=0\r\nWIDTH=1024\r\nHEIGHT=738\r\nCONNECT=0\r\n\r\n"
            "[LOCAL]\r\nHOSTNAME=\r\nGOGLOBAL=NO\r\nGROUP=NO\r\nSYSDIR=" +
                sysDir +
                "\r\nUSER=TOLVANE\r\nPASSWORD=mirasu\r\n\r\n"
                "[SERVER]\r\nHOSTNAME=\r\nGOGLOBAL=NO\r\nGROUP=NO\r\nSYSDIR=" +
                sysDir + "\r\nUSER=TOLVANE\r\nPASSWORD=mirasu\r\n");
  EXPECT_TRUE(def.hostName.isEmpty());
  EXPECT_FALSE(def.goGlobal);
  EXPECT_EQ(def.sysDir, dataDir() / "data");
  EXPECT_EQ(def.dbUser, "TOLVANE");
  EXPECT_EQ(def.dbPassword, "mirasu");
  EXPECT_EQ(def.groupCode, 10000);

  // A second start reads the file and leaves it alone.
  const auto before = readBytes(settingsFile());
  // A new object, so that the login found below cannot be left over from the first call.
  TSystemDef again;
  InitEnvironment(sources, env, again);
  EXPECT_EQ(readBytes(settingsFile()), before);
  EXPECT_EQ(again.dbUser, "TOLVANE");
}

TEST_F(EnvironmentTest, TheBuiltInLoginCanBeOverriddenInOnePlace) {
  EXPECT_STREQ(kDefaultDbUser, "TOLVANE");
  EXPECT_STREQ(kDefaultDbPassword, "mirasu");
  {
    // The overrides last only for the call. The checks after the block therefore see what was
    // stored in the file and in def, not the variables.
    ScopedEnv user("KALDEO_DB_USER", "OTHERUSER");
    ScopedEnv password("KALDEO_DB_PASSWORD", "secret");
    InitEnvironment(sources, env, def);
  }
  const std::string text = readBytes(settingsFile());
  EXPECT_NE(text.find("[LOCAL]\r\nHOSTNAME=\r\nGOGLOBAL=NO\r\nGROUP=NO\r\nSYSDIR="),
            std::string::npos);
  EXPECT_NE(text.find("USER=OTHERUSER\r\nPASSWORD=secret\r\n\r\n[SERVER]"), std::string::npos);
  // Searches the whole text, so it covers the SERVER section too: neither section may carry the
  // built-in password.
  EXPECT_EQ(text.find("mirasu"), std::string::npos);
  EXPECT_EQ(def.dbUser, "OTHERUSER");
  EXPECT_EQ(def.dbPassword, "secret");
  {
    ScopedEnv user("KALDEO_DB_USER", "");  // empty counts as not set
    EXPECT_EQ(defaultDbUser(), "TOLVANE");
  }
}

TEST_F(EnvironmentTest, ABlankLocalSectionIsRewrittenAloneAndTheOtherSectionsSurvive) {
  // Kept as one block holding a comment, an unrelated section and no blank lines between sections.
  // Writing the file anew from parsed values would disturb it.
  const std::string others =
      "[APPLICATION]\r\nTOP=120\r\nLEFT=40\r\nCONNECT=1\r\n"
      "[SERVER]\r\nHOSTNAME=dataserver\r\nGOGLOBAL=YES\r\nSYSDIR=D:\\acc\\data\r\n"
      "[SBC]\r\nHOSTNAME=hosted\r\n"
      "[DATABASE]\r\nLAST=1\r\n"
      "[MAINFORM]\r\nMAX=1\r\n"
      "; a comment of the product\r\n"
      "[Z]\r\nZ=1\r\n";
  struct Case {
    const char* name;
    std::string local;
  } cases[] = {
      {"no LOCAL section", ""},
      {"empty LOCAL section", "[LOCAL]\r\n"},
      {"LOCAL with empty values", "[LOCAL]\r\nHOSTNAME=\r\nUSER=  \r\nPASSWORD=\t\r\n\r\n"},
      {"LOCAL with lines without =", "[LOCAL]\r\nHOSTNAME\r\nUSER\r\n"},
  };
  for (const auto& c : cases) {
    // Rewritten for each case, since the previous round has filled LOCAL and it would no longer
    // count as blank.
    writeSettings(c.local + others);
    TSystemDef d;
    ASSERT_NO_THROW(InitEnvironment(sources, env, d)) << c.name;
    EXPECT_EQ(d.dbUser, "TOLVANE") << c.name;
    EXPECT_EQ(d.dbPassword, "mirasu") << c.name;
    EXPECT_EQ(d.sysDir, dataDir() / "data") << c.name;
    // Reads the file again from disk, which proves that the defaults were saved and not merely set
    // in d.
    IniFile ini(settingsFile());
    EXPECT_EQ(ini.readString("LOCAL", "USER"), "TOLVANE") << c.name;
    EXPECT_EQ(ini.readString("LOCAL", "SYSDIR"),
              QString::fromStdString((dataDir() / "data").string()));
    // Everything else is as it was, byte for byte.
    const std::string text = readBytes(settingsFile());
    // Finding the block in one piece shows that its bytes and their order are unchanged. Whether
    // LOCAL stands before or after it is left open.
    EXPECT_NE(text.find(others), std::string::npos) << c.name << "\n" << text;
  }
}

// Each case gives LOCAL at least one value, so the section does not count as blank and the file
// must stay untouched.
TEST_F(EnvironmentTest, LocalSectionReadingRules) {
  struct Case {
    const char* name;
    std::string local;
    std::function<void(const TSystemDef&)> check;
  } cases[] = {
      {"SYSDIR with backslashes", "SYSDIR=D:\\acc\\data\r\nUSER=U\r\n",
       [](const TSystemDef& d) { EXPECT_EQ(d.sysDir, fs::path("D:/acc/data")); }},
      {"SYSDIR with forward slashes", "SYSDIR=D:/acc/data\r\nUSER=U\r\n",
       [](const TSystemDef& d) { EXPECT_EQ(d.sysDir, fs::path("D:/acc/data")); }},
      {"SYSDIR of a UNC share", "SYSDIR=\\\\server\\share\\data\r\n",
       [](const TSystemDef& d) { EXPECT_EQ(d.sysDir, fs::path("//server/share/data")); }},
      {"SYSDIR native", "SYSDIR=/srv/Tolvane/Data\r\n",
       [](const TSystemDef& d) { EXPECT_EQ(d.sysDir, fs::path("/srv/Tolvane/Data")); }},
      {"SYSDIR empty: default", "SYSDIR=\r\nUSER=U\r\n",
       [&](const TSystemDef& d) { EXPECT_EQ(d.sysDir, dataDir() / "data"); }},
      {"USER lower case", "USER=tolvane\r\n",
       [](const TSystemDef& d) { EXPECT_EQ(d.dbUser, "TOLVANE"); }},
      {"PASSWORD upper case", "PASSWORD=MiRaSu\r\n",
       [](const TSystemDef& d) { EXPECT_EQ(d.dbPassword, "mirasu"); }},
      {"missing USER and PASSWORD replace the defaults", "HOSTNAME=x\r\n",
       [](const TSystemDef& d) {
         // HOSTNAME=x is enough to make the section count as filled. The absent keys are then read
         // as empty, and the built-in login does not step in.
         EXPECT_TRUE(d.dbUser.isEmpty());
         EXPECT_TRUE(d.dbPassword.isEmpty());
       }},
      {"GROUP in any case", "GROUP=yes\r\n", [](const TSystemDef& d) { EXPECT_TRUE(d.group); }},
      {"GROUP other text", "GROUP=1\r\n", [](const TSystemDef& d) { EXPECT_FALSE(d.group); }},
      {"host and GOGLOBAL cleared for stand-alone", "HOSTNAME=dataserver\r\nGOGLOBAL=YES\r\n",
       [](const TSystemDef& d) {
         // The file names a host and says GOGLOBAL=YES, yet a stand-alone start drops both and
         // sets the fixed group code.
         EXPECT_TRUE(d.hostName.isEmpty());
         EXPECT_FALSE(d.goGlobal);
         EXPECT_EQ(d.groupCode, 10000);
       }},
      {"quoted values and blanks", "USER = \"tolvane\" \r\nPASSWORD='ABC'\r\n",
       [](const TSystemDef& d) {
         // Blanks around key and value and either kind of quote are removed before the case is
         // changed: 'ABC' becomes abc.
         EXPECT_EQ(d.dbUser, "TOLVANE");
         EXPECT_EQ(d.dbPassword, "abc");
       }},
  };
  for (const auto& c : cases) {
    // The SERVER section is a decoy: if the wrong section were read, the user would come out as
    // SRV.
    writeSettings("[LOCAL]\r\n" + c.local + "[SERVER]\r\nUSER=SRV\r\n");
    const std::string before = readBytes(settingsFile());
    TSystemDef d;
    // Starts from a value other than 10000, so that the check on the group code proves it was set
    // by the call.
    d.groupCode = 3;
    ASSERT_NO_THROW(InitEnvironment(sources, env, d)) << c.name;
    SCOPED_TRACE(c.name);
    c.check(d);
    EXPECT_EQ(readBytes(settingsFile()), before);  // reading never writes
  }
}

TEST_F(EnvironmentTest, ConnectionSectionFlagsIgnoreCase) {
  IniFile ini;
  ini.loadBytes("[SERVER]\r\nHOSTNAME=srv\r\nGOGLOBAL=Yes\r\nGROUP=no\r\n");
  // The lower-case section name still finds [SERVER]. SYSDIR is absent there, so the third
  // argument becomes the folder.
  const TConnectionSection s = ReadConnectionSection(ini, "server", "/default");
  EXPECT_EQ(s.hostName, "srv");
  EXPECT_TRUE(s.goGlobal);
  EXPECT_FALSE(s.group);
  EXPECT_EQ(s.sysDir, fs::path("/default"));
}

TEST_F(EnvironmentTest, BadSettingsFilesGiveAnErrorNeverACrashOrALoss) {
  // A folder in place of the settings file.
  fs::create_directories(settingsFile());
  EXPECT_THROW(InitEnvironment(sources, env, def), IniError);
  // Must go before the next step, which writes a regular file at this path. It also fails if
  // anything was left inside the folder.
  fs::remove(settingsFile());

  // A LOCAL value that is not CP932: an error, and the file is not rewritten.
  const std::string broken = "[LOCAL]\r\nUSER=\x81\x20\r\n[SERVER]\r\nUSER=S\r\n";
  // In CP932, 0x81 opens a two-byte character and 0x20 cannot be its second byte, so the value
  // cannot be decoded.
  writeSettings(broken);
  EXPECT_THROW(InitEnvironment(sources, env, def), IniError);
  EXPECT_EQ(readBytes(settingsFile()), broken);

  // Binary garbage: no LOCAL section is found, so LOCAL is added; the bytes stay.
  std::string garbage;
  // 37 is odd, so 256 steps run through all byte values once, starting 11, 48, 85; 2048 steps
  // repeat that eight times.
  for (int i = 0; i < 2048; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  // Without an opening bracket no line can start a section, which makes the outcome certain.
  garbage.erase(std::remove(garbage.begin(), garbage.end(), '['), garbage.end());
  writeSettings(garbage);
  TSystemDef d;
  ASSERT_NO_THROW(InitEnvironment(sources, env, d));
  EXPECT_EQ(d.dbUser, "TOLVANE");
}

TEST_F(EnvironmentTest, ASettingsFileThatCannotBeWrittenIsAnErrorAndLeavesNoPartialFile) {
  fs::create_directories(dataDir());
  // All subfolders exist beforehand, so that the settings file is the only thing left to create
  // and the failure comes from there.
  for (const char* sub : {"ini", "log", "temp"}) fs::create_directories(dataDir() / sub);
  fs::create_directories(dir / "docs" / "TolvaneZaimu");
  // The child may run as another user and has to pass through the top folder. 0555 on the data
  // folder then lets it look inside but create nothing.
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dataDir(), fs::perms(0555));
  const int code = runUnprivileged([&] {
    try {
      TEnvironment e;
      e.appInfo = env.appInfo;
      TSystemDef d;
      InitEnvironment(sources, e, d);
      return 0;
    } catch (const EEnvironmentError&) {
      return 2;
    } catch (const std::exception&) {
      return 1;  // the start-up shows its general message
    }
  });
  // Given back before the checks, so that the temporary folder can be emptied even when the test
  // does not run as root.
  fs::permissions(dataDir(), fs::perms(0755));
  // 1 means an exception other than EEnvironmentError; 0 would be success, 2 an environment error,
  // 98 or 99 trouble in the helper.
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(fs::exists(settingsFile()));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dataDir())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // ini, log, temp: no temporary file behind
}

TEST(EnvironmentSources, VariablesRedirectEveryOutsideLocation) {
  TempDir dir("envsrc");
  // The temporary paths end with their statement. That is enough, because setenv copies the value;
  // only the name is kept as a pointer.
  ScopedEnv program("KALDEO_PROGRAM_DIR", (dir.path() / "bin/").c_str());
  ScopedEnv common("KALDEO_COMMON_APPDATA", (dir.path() / "common").c_str());
  ScopedEnv docs("KALDEO_DOCUMENTS", (dir.path() / "docs").c_str());
  ScopedEnv computer("KALDEO_COMPUTERNAME", "PC-A");
  ScopedEnv user("KALDEO_USERNAME", "alice");
  ScopedEnv temp("TEMP", dir.path().c_str());
  const TEnvironmentSources s = currentEnvironmentSources();
  // The trailing slash is gone at this stage already, before InitEnvironment sees the folder.
  EXPECT_EQ(s.programDir, dir.path() / "bin");
  EXPECT_EQ(s.commonAppDataDir, dir.path() / "common");
  EXPECT_EQ(s.documentsDir, dir.path() / "docs");
  EXPECT_EQ(s.computerName, "PC-A");
  EXPECT_EQ(s.userName, "alice");
  EXPECT_EQ(s.userTempDir, dir.path());

  // The global form fills environment() and systemDef().
  environment().appInfo.appName = "tolvanezaimu";
  environment().appInfo.homeDir = "TolvaneZaimu";
  // This form takes its sources from the variables, so the ScopedEnv objects must still be alive
  // here.
  InitEnvironment();
  EXPECT_EQ(environment().productSettingsFile,
            dir.path() / "common" / "TolvaneZaimu" / "tolvanezaimu.ini");
  EXPECT_TRUE(fs::exists(environment().productSettingsFile));
  EXPECT_EQ(systemDef().dbUser, "TOLVANE");
}

TEST(EnvironmentSources, UnsetVariablesFallBackWithoutFailing) {
  ScopedEnv program("KALDEO_PROGRAM_DIR", nullptr);
  // Empty here and null elsewhere: both must lead to the fallback.
  ScopedEnv computer("KALDEO_COMPUTERNAME", "");
  ScopedEnv user("KALDEO_USERNAME", nullptr);
  ScopedEnv home("HOME", nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  // Points to a folder that should not exist, so that a developer's own configuration cannot
  // change the result.
  ScopedEnv config("XDG_CONFIG_HOME", "/nonexistent-kaldeo-config");
  const TEnvironmentSources s = currentEnvironmentSources();
  // No AppInfo.ini beside the test program and none of the user's: the system-wide one.
  EXPECT_EQ(s.programDir, "/etc/kaldeo");
  EXPECT_EQ(s.commonAppDataDir, "/var/lib/kaldeo");
  // The real names depend on the machine, so only their presence can be checked.
  EXPECT_FALSE(s.computerName.isEmpty());
  EXPECT_FALSE(s.userName.isEmpty());
}
