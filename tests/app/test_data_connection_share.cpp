// The wizard's store back of a received shared data set, on a real system database and real
// company database files: the local copy is opened and checked first, with the same function
// kaldeo-export uses, and an unsound copy is never handed to the exchange; a store back that
// fails is said.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../selection/LogonTestDb.h"
#include "app/logic/DataConnection.h"
#include "app/logic/Modules.h"
#include "database/DM.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "export/ComDataExport.h"
#include "firebird/Database.h"
#include "platform/UserPrompt.h"
#include "selection/logic/SharedData.h"

using namespace logontest;

namespace {

class NoLauncher : public IModuleLauncher {
 public:
  int Launch(const QString&, int, const QString&) override { return 0; }
};

// A data set received from a share; what the store back returns is the test's choice.
class FakeShare : public ISharedDataExchange {
 public:
  std::optional<TSharedPathInfo> ConvertPath(const std::filesystem::path& p) override {
    TSharedPathInfo i;
    i.localPath = p;
    i.sharedPath = "/share/tolvanezaimu/sv0001";
    i.netDrive = 1;
    i.kyoyuLock = 1;
    return i;
  }
  int Receive(const TSharedPathInfo&) override { return 1; }
  int Send(const TSharedPathInfo&) override {
    ++sends;
    return sendResult;
  }
  QString LastAction() const override { return QStringLiteral("保管に失敗しました: 読み取り専用"); }
  bool IsDamaged(const std::filesystem::path&) override { return false; }
  int sends = 0;
  int sendResult = 1;
};

class DataConnectionShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFatalDatabaseErrorForTests();
    prepareInstallation(dir_.path());
    ::setenv("KALDEO_COMMON_APPDATA", (dir_.path() / "common").c_str(), 1);
    environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
    systemDef().connectMode = 0;
    systemDef().loginCode = 12;
    CreateDataModule();
    InstallWizardHooks();
    ConnectDataCheckHook(DM());
    folder_ = dir_.path() / "0001";
    fs::create_directories(folder_);
    fb::Database db;
    db.setDatabaseName((folder_ / "qzacc.fdb").string());
    db.params() = fb::connectionParams("SYSDBA", "masterkey");
    db.setEmbeddedOnly(true);
    db.createDatabase();
    db.disconnect();
    good_ = slurp(folder_ / "qzacc.fdb");
    systemDef().dataPath = folder_;
  }
  void TearDown() override {
    ClearWizardHooks();
    DestroyDataModule();
    ::unsetenv("KALDEO_COMMON_APPDATA");
  }
  bool shown(const char* text) const {
    for (const auto& p : prompt_.shown)
      if (p.text.contains(QString::fromUtf8(text))) return true;
    return false;
  }

  TempDir dir_{"connection-share"};
  fs::path folder_;
  std::string good_;
  ScriptedPrompt prompt_;
  ScopedUserPrompt scoped_{&prompt_};
};

TEST_F(DataConnectionShareTest, OnlyASoundLocalCopyIsStoredBackAndAFailureIsSaid) {
  struct Case {
    const char* what;
    std::string bytes;  // the local database file
    int sendResult;
    int expected;
    int sends;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"sound", good_, 1, 1, 1, nullptr},
      {"truncated", good_.substr(0, good_.size() / 3), 1, 0, 0, "共有データの自動保管を中止します"},
      {"bad header", std::string(2048, 'Z') + good_.substr(2048), 1, 0, 0,
       "共有データの自動保管を中止します"},
      {"sound, the share read-only", good_, 0, 0, 1, "共有データの保管に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompt_.shown.clear();
    std::ofstream(folder_ / "qzacc.fdb", std::ios::binary | std::ios::trunc) << c.bytes;
    fs::remove(folder_ / "qzacc.ini");
    FakeShare share;
    share.sendResult = c.sendResult;
    NoLauncher launcher;
    TUtiwakesyoDataExport job(dir_.path() / "program" / "kaldeo-wizard", 0, {});
    TDataConnection connection(launcher, share, job);
    connection.autoShare = [] { return true; };
    EXPECT_EQ(connection.SendSharedData(), c.expected);
    EXPECT_EQ(share.sends, c.sends);
    if (c.message) {
      EXPECT_TRUE(shown(c.message));
    } else {
      EXPECT_TRUE(prompt_.shown.empty()) << prompt_.shown.front().text.toStdString();
    }
  }
}

}  // namespace
