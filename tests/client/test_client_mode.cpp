// The data layer as a client of the test server, logged on like the wizard: the server's
// file procedures answer the existence questions (as the server's user sees the disk), the
// data information comes from the data list and the data set, and the in-use check asks the
// server which databases are attached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ServerInstallation.h"
#include "database/AppInfo.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/ServerFile.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"
#include "selection/logic/Logon.h"

namespace fs = std::filesystem;
using clienttest::ServerInstallation;

namespace {

class ClientMode : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    std::string why;
    s_ = clienttest::createOnServer("mode", 60, &why);
    if (!s_) {
      why_ = why;
      return;
    }
    auto set = [](const char* name, const fs::path& p) { ::setenv(name, p.c_str(), 1); };
    set("KALDEO_PROGRAM_DIR", s_->inst.programDir);
    set("KALDEO_COMMON_APPDATA", s_->inst.commonAppData);
    set("KALDEO_DOCUMENTS", s_->inst.documentsDir);
    set("KALDEO_DOCUMENTS_DIR", s_->inst.documentsDir);
    set("KALDEO_REGISTRY_FILE", s_->inst.registryFile);
    ::setenv("KALDEO_COMPUTERNAME", "CLIENT-MODE", 1);
    prompt_ = new ScriptedPrompt;
    previous_ = setUserPrompt(prompt_);
    TAppInfoRec app;
    if (ReadAppInfo(programDirectory(), app) == kAppInfoRead) PublishAppInfo(app);
    InitEnvironment();
    InstallDataInfoWriter(CreateDataModule());
    TLogonRequest r;
    r.kind = 1;
    r.codeText = QStringLiteral("10");
    QString password = QStringLiteral("kanri");
    loggedOn_ = TLogon().Attempt(r, password).outcome == TLogonOutcome::LoggedOn;
  }
  static void TearDownTestSuite() {
    if (!s_) return;
    if (DataModuleExists()) {
      DM().fnAccDatDisconnected();
      DeleteLogonInfo();
      DestroyDataModule();
    }
    setUserPrompt(previous_);
    delete prompt_;
    if (!std::getenv("KALDEO_KEEP_TEST_TMP")) {
      std::error_code ec;
      fs::remove_all(s_->root, ec);
    }
    s_.reset();
  }

 protected:
  void SetUp() override {
    if (!s_) {
      if (testserver::serverRequired()) FAIL() << why_;
      GTEST_SKIP() << why_;
    }
    ASSERT_TRUE(loggedOn_) << shown();
    prompt_->shown.clear();
  }

  static std::string shown() {
    std::string t;
    for (const auto& p : prompt_->shown) t += p.text.toStdString() + "|";
    return t;
  }
  static fs::path folder(int i) { return s_->inst.dataFolders[static_cast<std::size_t>(i)]; }

  static std::optional<ServerInstallation> s_;
  static std::string why_;
  static bool loggedOn_;
  static ScriptedPrompt* prompt_;
  static UserPrompt* previous_;
};

std::optional<ServerInstallation> ClientMode::s_;
std::string ClientMode::why_;
bool ClientMode::loggedOn_ = false;
ScriptedPrompt* ClientMode::prompt_ = nullptr;
UserPrompt* ClientMode::previous_ = nullptr;

TEST_F(ClientMode, LoggedOnAsAClientOfTheServer) {
  EXPECT_EQ(systemDef().connectMode, 1);
  EXPECT_EQ(systemDef().hostName, s_->host());
  EXPECT_TRUE(DM().IBDatabaseDEF.connected());
  EXPECT_EQ(DM().IBDatabaseDEF.databaseName(), s_->remote(s_->inst.sysDir / "qzdef.fdb"));
}

// The server answers as its own user sees the disk: a file in a folder only root may enter
// exists for this process, not for the server.
TEST_F(ClientMode, TheServersProceduresAnswerTheFileQuestions) {
  EXPECT_TRUE(FileExistsByMode(folder(0) / "qzacc.fdb", 1));
  EXPECT_FALSE(FileExistsByMode(folder(0) / "qzacc.none", 1));
  EXPECT_TRUE(DirectoryExistsByMode(folder(0), 1));
  EXPECT_FALSE(DirectoryExistsByMode(folder(0) / "none", 1));

  const fs::path closed = s_->root / "root-only";
  fs::create_directories(closed);
  ASSERT_EQ(::chown(closed.c_str(), 0, 0), 0);
  fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(closed / "qzacc.fdb") << "x";
  EXPECT_TRUE(FileExistsByMode(closed / "qzacc.fdb", 0));
  EXPECT_FALSE(FileExistsByMode(closed / "qzacc.fdb", 1));

  // A copy made through the server belongs to the server's user; the move removes the
  // source only after the copy.
  const fs::path src = folder(0) / "note.txt";
  std::ofstream(src) << "note";
  clienttest::giveToServer(src);
  EXPECT_TRUE(CopyFileByMode(src, folder(0) / "note-copy.txt", 1));
  struct stat st {};
  ASSERT_EQ(::stat((folder(0) / "note-copy.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_uid, 0u);
  EXPECT_FALSE(MoveFileByMode(src, closed / "moved.txt", 1));
  EXPECT_TRUE(fs::exists(src));
  EXPECT_TRUE(DeleteFileByMode(folder(0) / "note-copy.txt", 1, false));
  EXPECT_FALSE(fs::exists(folder(0) / "note-copy.txt"));
  EXPECT_EQ(ShortPathByMode(folder(0), 1), folder(0));
  EXPECT_TRUE(prompt_->shown.empty()) << shown();
}

// In client mode the information comes from the server: the lock of another operator from
// the data list, the facts from the data set, "in use" from the server's attachments. No
// information file is written beside the database.
TEST_F(ClientMode, DataInformationFromTheServer) {
  TDataInfomation info;
  info.ConnectMode = 1;
  const fs::path ini = folder(0) / "qzacc.ini";
  fs::remove(ini);

  TDataInfomationRec r;
  ASSERT_TRUE(info.ReadIniFile(s_->host(), folder(0), r)) << shown();
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(cp932::decode(r.Shougou), QStringLiteral("株式会社サンプル商事"));

  {
    fb::Database other;
    s_->attach(other, folder(0) / "qzacc.fdb");
    TDataInfomationRec used;
    ASSERT_TRUE(info.ReadIniFile(s_->host(), folder(0), used)) << shown();
    EXPECT_EQ(used.Status, 2);
    other.disconnect();
  }

  s_->execSystem("UPDATE DATALIST SET DATALOCK = 11 WHERE DATACODE = 'C0001'");
  TDataInfomationRec locked;
  EXPECT_FALSE(info.ReadIniFile(s_->host(), folder(0), locked));
  s_->execSystem("UPDATE DATALIST SET DATALOCK = 0 WHERE DATACODE = 'C0001'");
  EXPECT_EQ(locked.Status, 3);
  EXPECT_EQ(locked.OpCode, 10000 * 10000 + 11);
  EXPECT_EQ(cp932::decode(locked.OperatorName), QStringLiteral("経理 花子"));

  // Opening and closing with "write data information" leaves no file in client mode.
  ASSERT_TRUE(DM().fnAccDatConnected(s_->host(), folder(0), true)) << shown();
  DM().fnAccDatDisconnected(folder(0), true, false);
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_TRUE(prompt_->shown.empty()) << shown();
}

TEST_F(ClientMode, InUseCheckAsksTheServer) {
  TDM& dm = DM();
  EXPECT_FALSE(dm.AccDatInConnection(1, s_->host(), false, fs::path()));
  EXPECT_FALSE(dm.AccDatInConnection(1, s_->host(), false, folder(2)));
  ASSERT_TRUE(dm.fnAccDatConnected(s_->host(), folder(2), false)) << shown();
  // Its own connection counts only when it is kept; either way it is connected afterwards.
  EXPECT_TRUE(dm.AccDatInConnection(1, s_->host(), true, folder(2)));
  EXPECT_FALSE(dm.AccDatInConnection(1, s_->host(), false, folder(2)));
  EXPECT_TRUE(dm.IBDatabaseDAT.connected());
  // The system database is attached by this very logon.
  EXPECT_TRUE(dm.AccDatInConnection(0, s_->host(), true, s_->inst.sysDir));
  dm.fnAccDatDisconnected(folder(2), false, false);
  EXPECT_TRUE(prompt_->shown.empty()) << shown();
}

}  // namespace
