// The wizard's store back of a received shared data set, on a real system database and real
// company database files: the local copy is opened and checked first, with the same function
// kaldeo-export uses, and an unsound copy is never handed to the exchange; a store back that
// fails is said.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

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

// Fills the launcher argument of the connection's constructor; the tests call the share steps
// directly and script no choice of a data set.
class NoLauncher : public IModuleLauncher {
 public:
  int Launch(const QString&, int, const QString&) override { return 0; }
};

// A data set kept on a share; what each step returns is the test's choice.
class FakeShare : public ISharedDataExchange {
 public:
  // The lock is read from the member at each call, so a Receive or Release made earlier shows in
  // the next conversion.
  std::optional<TSharedPathInfo> ConvertPath(const std::filesystem::path& p) override {
    if (!converts) return std::nullopt;
    TSharedPathInfo i;
    i.localPath = p;
    i.sharedPath = "/share/tolvanezaimu/sv0001";
    i.netDrive = 1;
    i.kyoyuLock = lock;
    return i;
  }
  // Counted before the throw, so a receive that fails by exception still expects one call. The
  // lock is taken only when the result is 1.
  int Receive(const TSharedPathInfo&) override {
    ++receives;
    if (receiveThrows) throw std::runtime_error("共有フォルダを読めません");
    if (receiveResult == 1) lock = 1;
    return receiveResult;
  }
  // Follows the configured result, not whether Receive has run.
  bool LastReceiveCopied() const override { return receiveResult == 1; }
  // Clears the lock and has its own counter, which lets a test tell a data set given back
  // untouched from one stored back by Send.
  int Release(const TSharedPathInfo&) override {
    ++releases;
    lock = 0;
    return 1;
  }
  int Send(const TSharedPathInfo&) override {
    ++sends;
    return sendResult;
  }
  bool converts = true;
  // Starts as already taken out, the state a store back begins from; the receive test sets it to 0
  // first.
  int lock = 1;
  int receives = 0;
  int receiveResult = 1;
  bool receiveThrows = false;
  int releases = 0;
  QString LastAction() const override { return QStringLiteral("保管に失敗しました: 読み取り専用"); }
  // No damage is ever reported from here, so a refused store back in these tests does not come
  // from the exchange's own verdict.
  bool IsDamaged(const std::filesystem::path&) override { return false; }
  int sends = 0;
  int sendResult = 1;
};

// Gives each test its own installation folder, data module and freshly created company database,
// with the global data path pointing at that database's folder.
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
    // A real database is made with the embedded engine and disconnected before its bytes are read,
    // so the kept image is not taken while this connection still has the file open.
    fb::Database db;
    db.setDatabaseName((folder_ / "qzacc.fdb").string());
    db.params() = fb::connectionParams("SYSDBA", "masterkey");
    db.setEmbeddedOnly(true);
    db.createDatabase();
    db.disconnect();
    good_ = slurp(folder_ / "qzacc.fdb");
    systemDef().dataPath = folder_;
  }
  // Undoes SetUp from the end: the hooks are cleared while the data module they were connected to
  // still exists.
  void TearDown() override {
    ClearWizardHooks();
    DestroyDataModule();
    ::unsetenv("KALDEO_COMMON_APPDATA");
  }
  // Matches part of a box's text, so the cases name only the fixed words of a message.
  bool shown(const char* text) const {
    for (const auto& p : prompt_.shown)
      if (p.text.contains(QString::fromUtf8(text))) return true;
    return false;
  }

  // Members are destroyed in reverse order: the scoped prompt goes before the prompt it points to,
  // and the folder goes last.
  TempDir dir_{"connection-share"};
  fs::path folder_;
  std::string good_;
  ScriptedPrompt prompt_;
  ScopedUserPrompt scoped_{&prompt_};
};

// Tells the two failures apart by the send count: an unsound copy returns 0 with no send, a share
// that refuses returns 0 after one send.
TEST_F(DataConnectionShareTest, OnlyASoundLocalCopyIsStoredBackAndAFailureIsSaid) {
  struct Case {
    const char* what;
    std::string bytes;  // the local database file
    int sendResult;
    int expected;
    int sends;
    const char* message;
  };
  // The unsound cases set the share to accept, so their 0 can only come from the check of the
  // local file. One keeps the first third of the good image; the other keeps its length but has
  // the first 2048 bytes overwritten.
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
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the connection opens the file.
    std::ofstream(folder_ / "qzacc.fdb", std::ios::binary | std::ios::trunc) << c.bytes;
    // Removed so that nothing noted there in one case carries over into the next.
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
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(prompt_.shown.empty()) << prompt_.shown.front().text.toStdString();
    }
  }
}

// Receiving before use: each refusal is said with the way back to the data selection, and a
// data set this run took out and could not use goes back to the share untouched.
TEST_F(DataConnectionShareTest, AReceiveThatCannotBeUsedIsSaidAndGivesNothingBack) {
  // The call count shows how far a refusal got: 0 means it was refused before the exchange was
  // asked, 1 means the exchange was asked and the outcome could not be used.
  struct Case {
    const char* what;
    bool converts;
    bool autoShare;
    int receiveResult;
    bool receiveThrows;
    bool dataFileThere;
    int expected;
    int receives;
    const char* message;  // nullptr: nothing shown
  };
  // In the last row the exchange reports success with 1, yet 0 is expected because the database
  // file is not in the local folder.
  const std::vector<Case> cases = {
      {"received", true, true, 1, false, true, 1, 1, nullptr},
      {"the path does not convert", false, true, 1, false, true, 0, 0,
       "共有データパスの変換に失敗しました。データ選択画面を開きます。"},
      {"automatic sharing off", true, false, 1, false, true, 0, 0,
       "このデータは共有取得が行われていません。データ選択画面を開きます。"},
      {"the share refuses", true, true, 0, false, true, 0, 1,
       "共有サーバーが起動していない、接続が切断されている または "
       "共有サーバー上のデータ領域が削除された可能性があります。"},
      {"the share cannot be read", true, true, 0, true, true, 0, 1, "共有フォルダを読めません"},
      {"received without its database", true, true, 1, false, false, 0, 1,
       "共有サーバーが起動していない"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompt_.shown.clear();
    // The file is moved aside rather than deleted, as the fixture creates it once for the whole
    // loop.
    if (!c.dataFileThere) fs::rename(folder_ / "qzacc.fdb", folder_ / "qzacc.away");
    FakeShare share;
    share.converts = c.converts;
    // Not taken out yet, unlike the default, so that a receive is needed.
    share.lock = 0;
    share.receiveResult = c.receiveResult;
    share.receiveThrows = c.receiveThrows;
    NoLauncher launcher;
    TUtiwakesyoDataExport job(dir_.path() / "program" / "kaldeo-wizard", 0, {});
    TDataConnection connection(launcher, share, job);
    connection.autoShare = [&] { return c.autoShare; };
    EXPECT_EQ(connection.ReceiveSharedData(), c.expected);
    EXPECT_EQ(share.receives, c.receives);
    if (c.message) {
      EXPECT_TRUE(shown(c.message));
    } else {
      EXPECT_TRUE(prompt_.shown.empty()) << prompt_.shown.front().text.toStdString();
    }
    if (c.expected == 1) {
      // Refused after the receive (no rights, say): released, the local copy never sent.
      EXPECT_EQ(connection.ReleaseSharedData(), 1);
      EXPECT_EQ(share.releases, 1);
      EXPECT_EQ(share.sends, 0);
      EXPECT_EQ(share.lock, 0);
      EXPECT_FALSE(connection.shareFailed());
    }
    // Puts the file back for later cases. The checks above are EXPECT and not ASSERT, so a failed
    // one still reaches this line.
    if (!c.dataFileThere) fs::rename(folder_ / "qzacc.away", folder_ / "qzacc.fdb");
  }
}

}  // namespace
