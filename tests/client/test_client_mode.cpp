// The data layer as a client of the test server, logged on like the wizard: the server's
// file procedures answer the existence questions (as the server's user sees the disk), the
// data information comes from the data list and the data set, and the in-use check asks the
// server which databases are attached.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ServerInstallation.h"
#include "database/AppInfo.h"
#include "database/ConnectFailure.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/ServerFile.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"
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

// The desks log on with the product's own account, which may not ask the server's services
// which databases are attached: the data set's monitoring table tells instead, and no box
// ever says "requires SYSDBA permissions".
TEST_F(ClientMode, InUseThroughTheProductsOwnAccount) {
  TDM& dm = DM();
  ASSERT_EQ(systemDef().dbUser, QStringLiteral("TOLVANE"));
  TInUseAnswer free = dm.AccDatInUse(1, s_->host(), false, folder(3));
  EXPECT_FALSE(free.inUse);
  {
    // Another desk of the same account has the data set open.
    fb::Database desk;
    s_->attach(desk, folder(3) / "qzacc.fdb", "TOLVANE");
    EXPECT_TRUE(dm.AccDatInConnection(1, s_->host(), false, folder(3)));
    desk.disconnect();
  }
  EXPECT_FALSE(dm.AccDatInConnection(1, s_->host(), false, folder(3)));
  {
    // A client of another account: seen, or the answer says it could not see everything
    // (which keeps the rebuild from replacing the file under it).
    fb::Database admin;
    s_->attach(admin, folder(3) / "qzacc.fdb");
    const TInUseAnswer a = dm.AccDatInUse(1, s_->host(), false, folder(3));
    std::printf("attachment of another account: in use %d, complete view %d\n", a.inUse,
                a.complete);
    EXPECT_TRUE(a.inUse || !a.complete);
    admin.disconnect();
  }
  {
    // An account that neither owns the data set nor administers the server sees only its own
    // attachments: its "not in use" is marked as not the whole picture, which keeps the
    // rebuild from replacing the file under the desk it cannot see.
    fb::Database desk;
    s_->attach(desk, folder(3) / "qzacc.fdb", "TOLVANE");
    const QString user = systemDef().dbUser;
    systemDef().dbUser = QStringLiteral("KALDEO_OTHER");
    const TInUseAnswer a = dm.AccDatInUse(1, s_->host(), false, folder(3));
    systemDef().dbUser = user;
    EXPECT_FALSE(a.inUse);
    EXPECT_FALSE(a.complete);
    desk.disconnect();
  }
  // Its own connection still counts only when kept.
  ASSERT_TRUE(dm.fnAccDatConnected(s_->host(), folder(3), false)) << shown();
  EXPECT_TRUE(dm.AccDatInConnection(1, s_->host(), true, folder(3)));
  EXPECT_FALSE(dm.AccDatInConnection(1, s_->host(), false, folder(3)));
  EXPECT_TRUE(dm.IBDatabaseDEF.connected());
  dm.fnAccDatDisconnected(folder(3), false, false);
  // The data information reads the data set as free, with no box on the way.
  TDataInfomation info;
  info.ConnectMode = 1;
  TDataInfomationRec r;
  ASSERT_TRUE(info.ReadIniFile(s_->host(), folder(3), r)) << shown();
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(prompt_->shown.empty()) << shown();
}

// A port that accepts connections and never says a word.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 8) != 0)
      return;
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Each cause of a failed logon through a server gets its own message, with the engine's text;
// the engine's text goes to the error log too.
TEST_F(ClientMode, EachConnectionCauseHasItsOwnMessage) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  auto setKey = [&](const char* key, const QString& value) {
    IniFile ini(s_->productSettings());
    ini.writeString(QStringLiteral("SERVER"), QLatin1String(key), value);
  };
  IniFile original(s_->productSettings());
  const QString sysDir = original.readString(QStringLiteral("SERVER"), QStringLiteral("SYSDIR"));
  const QString password =
      original.readString(QStringLiteral("SERVER"), QStringLiteral("PASSWORD"));
  DeleteLogonInfo();

  struct Case {
    const char* name;
    QString host;
    const char* key;  // a SERVER key changed for the case, or nullptr
    QString value;
    QString expected;  // the start of the message
  };
  const QString port = QString::fromStdString(s_->server.port);
  const Case cases[] = {
      {"nobody listening",
       QStringLiteral("127.0.0.1/1"),
       nullptr,
       {},
       QStringLiteral("データサーバー「127.0.0.1/1」への接続を受け付けるプログラムがありません。")},
      {"unknown host",
       QStringLiteral("kaldeo-no-such-host.invalid"),
       nullptr,
       {},
       QStringLiteral(
           "データサーバーのコンピュータ「kaldeo-no-such-host.invalid」が見つかりません。")},
      {"port after a colon",
       QStringLiteral("localhost:") + port,
       nullptr,
       {},
       QStringLiteral("データサーバーのコンピュータ名「localhost:") + port +
           QStringLiteral("」の書き方が正しくありません。")},
      {"wrong account", s_->host(), "PASSWORD", QStringLiteral("wrong"),
       QStringLiteral("データサーバーがデータベースのアカウントを受け付けませんでした。")},
      {"file the server cannot open", s_->host(), "SYSDIR", QStringLiteral("/kaldeo-none/data"),
       QStringLiteral("データサーバーがデータベースファイルを開けませんでした。")},
      {"server that never answers", QStringLiteral("127.0.0.1/%1").arg(silent.port()),
       "CONNECTTIMEOUT", QStringLiteral("2"),
       QStringLiteral("データサーバー「127.0.0.1/%1」が 2 秒以内に応答しませんでした。")
           .arg(silent.port())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.key) setKey(c.key, c.value);
    prompt_->shown.clear();
    TLogonRequest r;
    r.kind = 1;
    r.codeText = QStringLiteral("10");
    r.hostOverride = c.host;
    QString pw = QStringLiteral("kanri");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(TLogon().Attempt(r, pw).outcome, TLogonOutcome::LoggedOn);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(prompt_->shown.size(), 1u) << shown();
    const QString text = prompt_->shown.front().text;
    std::printf("%s:\n%s\n\n", c.name,
                QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).toUtf8().constData());
    EXPECT_TRUE(text.startsWith(c.expected)) << text.toStdString();
    if (std::string(c.name) != "port after a colon") {
      EXPECT_TRUE(text.contains(QStringLiteral("[詳細情報]"))) << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("ファイヤーウォール"))) << text.toStdString();
    EXPECT_LT(took, std::chrono::seconds(10));
    if (c.key) {
      const QString back = std::string(c.key) == "SYSDIR"     ? sysDir
                           : std::string(c.key) == "PASSWORD" ? password
                                                              : QString();
      setKey(c.key, back);
    }
  }

  // The engine's words are in the error log.
  std::string log;
  for (const fs::path& p :
       {environment().parentDir / "FB_ERROR.LOG", environment().logDir / "FB_ERROR.LOG"}) {
    std::ifstream in(p);
    log += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log.find("TLogonBox.OKBtnClick [335544472]"), std::string::npos) << log;

  // Logged on again for the tests that follow.
  prompt_->shown.clear();
  TLogonRequest r;
  r.kind = 1;
  r.codeText = QStringLiteral("10");
  QString pw = QStringLiteral("kanri");
  loggedOn_ = TLogon().Attempt(r, pw).outcome == TLogonOutcome::LoggedOn;
  ASSERT_TRUE(loggedOn_) << shown();
}

// A logon entry left by a program of this system whose attachment is gone (killed, or the
// server restarted) is replaced at the next logon of any desk, with a note in the log; one of
// a running program, or of the accounting product itself, refuses and names its computer.
TEST_F(ClientMode, StaleLogonEntriesAreReplacedLiveOnesNamed) {
  DeleteLogonInfo();
  const std::string full = "100000010";
  auto logOn = [] {
    TLogonRequest r;
    r.kind = 1;
    r.codeText = QStringLiteral("10");
    QString pw = QStringLiteral("kanri");
    return TLogon().Attempt(r, pw).outcome;
  };
  auto entry = [&](const char* pc, int appVersion) {
    s_->execSystem("DELETE FROM LOGONUSERLIST WHERE OPCODE = " + full);
    s_->execSystem(
        "INSERT INTO LOGONUSERLIST (OPCODE, GROUPID, LOGINCODE, PCNAME, APPVERSION, LOGONTIME) "
        "VALUES (" +
        full + ", 10000, 10, '" + pc + "', " + std::to_string(appVersion) +
        ", TIMESTAMP '2026-04-01 09:30:00')");
  };

  // A running desk: its system-database attachment carries its name.
  {
    fb::Database live;
    live.setDatabaseName(s_->remote(s_->inst.sysDir / "qzdef.fdb"));
    live.params() = {"user_name=TOLVANE", "password=" + s_->server.password, "lc_ctype=SJIS_0208",
                     "process_name=" + TDM::DeskTag(QStringLiteral("live-desk"))};
    live.connect();
    entry("LIVE-DESK", 2);
    prompt_->shown.clear();
    EXPECT_NE(logOn(), TLogonOutcome::LoggedOn);
    ASSERT_EQ(prompt_->shown.size(), 1u) << shown();
    EXPECT_EQ(prompt_->shown.front().text,
              QStringLiteral("指定したユーザーは既にシステムへログインしているため、"
                             "ログインできませんでした。\r（コンピュータ: LIVE-DESK　"
                             "ログイン日時: 2026/04/01 09:30:00）"));
    live.disconnect();
  }
  // The accounting product's own entry is never judged from here.
  entry("PRODUCT-DESK", 1);
  prompt_->shown.clear();
  EXPECT_NE(logOn(), TLogonOutcome::LoggedOn);
  EXPECT_EQ(s_->scalarSystem("SELECT COUNT(*) FROM LOGONUSERLIST WHERE PCNAME = 'PRODUCT-DESK'"),
            1);

  // The same desk name after its program died: replaced, and said in the log.
  entry("LIVE-DESK", 2);
  prompt_->shown.clear();
  ASSERT_EQ(logOn(), TLogonOutcome::LoggedOn) << shown();
  loggedOn_ = true;
  EXPECT_TRUE(prompt_->shown.empty()) << shown();
  EXPECT_EQ(s_->scalarSystem("SELECT COUNT(*) FROM LOGONUSERLIST WHERE PCNAME = 'CLIENT-MODE'"), 1);
  std::string log;
  for (const fs::path& p :
       {environment().parentDir / "FB_ERROR.LOG", environment().logDir / "FB_ERROR.LOG"}) {
    std::ifstream in(p);
    log += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log.find("LIVE-DESK、2026/04/01 09:30:00"), std::string::npos) << log;
}

}  // namespace
