// The widget-free logon against a real system database built from schema/ (with its logon
// procedure), and the connection sections of the product settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LogonTestDb.h"
#include "TempDir.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "platform/UserPrompt.h"
#include "selection/logic/Logon.h"
#include "selection/logic/LogonSettings.h"

namespace fs = std::filesystem;

using namespace logontest;

namespace {

// Each test gets its own temporary installation with a real system database. The logon under test
// works through the global data module, while db_ prepares and inspects the same database
// separately. Results are read from the returned step, the scripted prompt, the global settings
// and the LOGONUSERLIST rows.
class LogonTest : public ::testing::Test {
 protected:
  // The installation is prepared before the data module and db_ are created, since both refer to
  // its paths. The operators are added last, through db_.
  void SetUp() override {
    resetFatalDatabaseErrorForTests();
    prepareInstallation(dir_.path());
    CreateDataModule();
    db_ = std::make_unique<SystemDbAccess>(dir_.path() / "data" / "qzdef.fdb");
    db_->addOperators();
  }
  // Both accesses to the database end here, before the members are destroyed and dir_ with them.
  void TearDown() override {
    db_.reset();
    DestroyDataModule();
  }

  // Replaces the whole settings file, so a section that is not in the text does not exist
  // afterwards. Binary mode writes the \r\n line ends just as given.
  void writeSettings(const std::string& text) {
    std::ofstream out(environment().productSettingsFile, std::ios::binary | std::ios::trunc);
    out << text;
  }

  void exec(const std::string& sql) { db_->exec(sql); }
  std::string scalar(const std::string& sql) { return db_->scalar(sql); }

  // Takes the full operator code, not the login code: group 10000 and login code 12 give 10000 *
  // 10000 + 12 = 100000012.
  int rowsOf(int fullCode) {
    return std::stoi(
        scalar("SELECT COUNT(*) FROM LOGONUSERLIST WHERE OPCODE=" + std::to_string(fullCode)));
  }

  // Each call uses a new TLogon, so what carries over from one attempt to the next lies in the
  // global settings and the database. The password sits in a variable of its own because Attempt
  // empties it, which is checked here for every outcome the tests produce.
  TLogonStep attempt(int kind, const char* code, const char* password) {
    QString pw = QString::fromUtf8(password);
    TLogonRequest r;
    r.kind = kind;
    r.codeText = QString::fromUtf8(code);
    const TLogonStep step = TLogon().Attempt(r, pw);
    EXPECT_TRUE(pw.isEmpty()) << "the password is wiped after every attempt";
    return step;
  }

  // Gives an empty string when no prompt was shown. Loops over several cases clear the shown list
  // first, so that a message of the case before cannot pass for the current one.
  QString lastMessage() const {
    return prompt_.shown.empty() ? QString() : prompt_.shown.back().text;
  }

  // The order of these members matters: scoped_ takes the address of prompt_ and so has to be
  // declared after it, which also means that it is destroyed first.
  TempDir dir_{"logon"};
  std::unique_ptr<SystemDbAccess> db_;
  ScriptedPrompt prompt_;
  ScopedUserPrompt scoped_{&prompt_};
};

TEST_F(LogonTest, CodesOfNineAndBelowAreRefusedWithoutAskingTheServer) {
  // A system folder that does not exist: any connection attempt would give another message.
  writeSettings("[LOCAL]\r\nSYSDIR=/nonexistent/kaldeo\r\nUSER=TOLVANE\r\nPASSWORD=x\r\n");
  // Covers the upper edge 9, zero, a negative number, empty text, letters, digits followed by a
  // letter, and a number above 2147483647, which does not fit a 32-bit int.
  for (const char* code : {"9", "0", "-12", "", "abc", "12a", "99999999999"}) {
    SCOPED_TRACE(code);
    prompt_.shown.clear();
    const TLogonStep step = attempt(kConnectLocal, code, "");
    EXPECT_EQ(step.outcome, TLogonOutcome::StayOpen);
    EXPECT_EQ(step.focus, TLogonFocus::Code);
    // Exactly one message, so a refused code does not go on to a second complaint about the
    // connection.
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_EQ(lastMessage(), TLogon::WrongCodeMessage());
    EXPECT_FALSE(DM().IBDatabaseDEF.connected());
  }
}

TEST_F(LogonTest, OperatorLogsOnAndTheOperatorsRowIsRead) {
  // The blanks around the code are deliberate: " 12 " has to log on as operator 12.
  const TLogonStep step = attempt(kConnectLocal, " 12 ", "pw12");
  ASSERT_EQ(step.outcome, TLogonOutcome::LoggedOn) << lastMessage().toStdString();
  EXPECT_TRUE(prompt_.shown.empty());
  const TSystemDef& def = systemDef();
  EXPECT_EQ(def.loginCode, 12);
  EXPECT_EQ(def.operatorCode(), 100000012);
  EXPECT_EQ(def.jobLevel, 3);
  EXPECT_EQ(def.connectMode, 0);
  EXPECT_EQ(def.dbUser, QStringLiteral("TOLVANE"));
  EXPECT_EQ(def.dbPassword, QStringLiteral("mirasu"));
  EXPECT_EQ(operatorSettings().operatorName, sj("経理 花子"));
  EXPECT_EQ(logonInfo().office, QStringLiteral("本店"));
  EXPECT_EQ(logonInfo().favourites, 4);
  EXPECT_EQ(logonInfo().myNumberAdmin, 1);
  EXPECT_TRUE(logonInfo().loggedOn);
  EXPECT_EQ(rowsOf(100000012), 1);
  EXPECT_EQ(scalar("SELECT PCNAME FROM LOGONUSERLIST"), "LOGON-PC");
  // The logon has to end its transaction; an open one would go on holding its view of the system
  // database.
  EXPECT_FALSE(DM().IBTransactionDEF.active());
  EXPECT_EQ(LastConnectionKind(), 0);
  // A successful logon also stores the chosen kind in the settings file, where LastConnectionKind
  // finds it.
  EXPECT_NE(slurp(environment().productSettingsFile).find("CONNECT=0"), std::string::npos);

  // Logging off takes the row away again, so the operator no longer counts as logged on.
  DeleteLogonInfo();
  EXPECT_EQ(rowsOf(100000012), 0);
}

TEST_F(LogonTest, RefusalsKeepTheDialogOpenAndLeaveNoRowOfThisProgram) {
  // Stands for a session of operator 13 at another computer; the row is written directly, without
  // a logon.
  exec(
      "INSERT INTO LOGONUSERLIST (OPCODE, GROUPID, LOGINCODE, PCNAME) "
      "VALUES (100000013, 10000, 13, 'OTHER-PC')");
  struct Case {
    const char* what;
    const char* code;
    const char* password;
    QString message;
    TLogonFocus focus;
  };
  // The first three cases share one message and one focus, so the dialog does not tell whether the
  // code or the password was wrong. The last one has a text of its own and leaves the focus alone.
  const std::vector<Case> cases = {
      {"wrong password", "12", "secret", TLogon::WrongCodeMessage(), TLogonFocus::Code},
      {"no password given", "12", "", TLogon::WrongCodeMessage(), TLogonFocus::Code},
      {"unknown operator", "77", "", TLogon::WrongCodeMessage(), TLogonFocus::Code},
      {"logged on at another computer", "13", "",
       QStringLiteral(
           "指定したユーザーは既にシステムへログインしているため、ログインできませんでした。"),
       TLogonFocus::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompt_.shown.clear();
    const TLogonStep step = attempt(kConnectLocal, c.code, c.password);
    EXPECT_EQ(step.outcome, TLogonOutcome::StayOpen);
    EXPECT_EQ(step.focus, c.focus);
    EXPECT_EQ(lastMessage(), c.message);
    // Counts by computer name and not by operator, so a row left under any code would be noticed.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM LOGONUSERLIST WHERE PCNAME='LOGON-PC'"), "0");
    EXPECT_FALSE(logonInfo().loggedOn);
    EXPECT_EQ(systemDef().loginCode, 0);
  }
  EXPECT_EQ(rowsOf(100000013), 1) << "the other computer's entry is not touched";
}

TEST_F(LogonTest, ClientWithoutServerSectionStopsWithTheHostNameMessage) {
  const TLogonStep step = attempt(kConnectServer, "12", "");
  EXPECT_EQ(step.outcome, TLogonOutcome::StayOpen);
  EXPECT_EQ(lastMessage(),
            QStringLiteral("データサーバーのコンピュータ名が設定されていません。\r"
                           "[サーバー設定]ボタンを押して正しい情報を入力して下さい。"));
  // The kind is stored even though the attempt fails, before any connection is made.
  EXPECT_EQ(systemDef().connectMode, 1) << "the chosen kind stays for the run";
  EXPECT_FALSE(DM().IBDatabaseDEF.connected());

  // A host but no folder on it.
  writeSettings("[SERVER]\r\nHOSTNAME=dataserver\r\n");
  // With a host present the first check passes and the next one speaks up: the host name is tested
  // before the data path.
  attempt(kConnectServer, "12", "");
  EXPECT_EQ(lastMessage(),
            QStringLiteral("データサーバー上のデータパスが設定されていません。\r"
                           "[サーバー設定]ボタンを押して正しい情報を入力して下さい。"));
  EXPECT_EQ(rowsOf(100000012), 0);
}

TEST_F(LogonTest, MissingSystemDatabaseExplainsTheLikelyCausesOfItsMode) {
  // The folder "nowhere" is not created, so the settings are complete and it is opening the
  // database that fails.
  writeSettings("[LOCAL]\r\nSYSDIR=" + (dir_.path() / "nowhere").string() +
                "\r\nUSER=TOLVANE\r\nPASSWORD=x\r\n");
  const TLogonStep step = attempt(kConnectLocal, "12", "");
  EXPECT_EQ(step.outcome, TLogonOutcome::StayOpen);
  EXPECT_EQ(lastMessage(), QStringLiteral("ログイン処理に失敗しました。以下の理由が考えられます。\r"
                                          "１）データファイルが見つからない。\r"
                                          "２）別のプロセスがデータファイルを使用中。"));
}

TEST_F(LogonTest, AFailureAfterTheLogonProcedureRemovesItsEntryAndNeverLogsThePassword) {
  // The operator's row cannot be read once its column is gone: a database error in step 6.
  exec("ALTER TABLE OPERATOR DROP JIMUSHO");
  const fs::path log = dir_.path() / "FB_ERROR.LOG";
  const TLogonStep step = attempt(kConnectLocal, "12", "pw12");
  // Failed, unlike StayOpen in the refusals above, means that the logon cannot be tried again in
  // the dialog.
  EXPECT_EQ(step.outcome, TLogonOutcome::Failed);
  EXPECT_EQ(lastMessage(), QStringLiteral("ログイン処理に失敗しました。\r"
                                          "カルデオ連動コンポーネントを終了します。"));
  // The procedure had already entered the operator when the error came, so the row has to be taken
  // out again. Left in place, it would make the operator look logged on.
  EXPECT_EQ(rowsOf(100000012), 0) << "no entry of a run that is not logged on";
  EXPECT_FALSE(logonInfo().loggedOn);
  const std::string logged = slurp(log);
  // Shows first that the error was logged at all; an empty log would pass the password check below
  // without proving anything.
  EXPECT_NE(logged.find("TLogonBox.OKBtnClick"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("pw12"), std::string::npos) << logged;
}

TEST_F(LogonTest, WipeSecretLeavesNoCharactersInTheBuffer) {
  QString pw = QStringLiteral("kanri-password");
  // Remembers where the characters lie before the wipe. The buffer is read again only if pw still
  // uses it, since the pointer says nothing about a string that has moved elsewhere.
  const QChar* data = pw.constData();
  const qsizetype n = pw.size();
  WipeSecret(pw);
  EXPECT_TRUE(pw.isEmpty());
  // clear() keeps the allocation of a detached string: the old characters must be zeros.
  if (pw.constData() == data) {
    for (qsizetype i = 0; i < n; ++i) EXPECT_EQ(data[i], QChar()) << i;
  }
  std::string bytes = "kanri";
  WipeSecret(bytes);
  EXPECT_TRUE(bytes.empty());
}

// Needs no database: these tests cover reading and writing the settings file, with the global
// objects as input and output.
class LogonSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive each test, so both are replaced with fresh objects; values from an
    // earlier logon would otherwise show through where a section lacks a key.
    environment() = TEnvironment();
    environment().productSettingsFile = dir_.path() / "TolvaneZaimu.ini";
    systemDef() = TSystemDef();
  }
  TempDir dir_{"logon-settings"};
};

TEST_F(LogonSettingsTest, SectionsAreReadWithTheirCaseRules) {
  std::ofstream(environment().productSettingsFile, std::ios::binary)
      << "[APPLICATION]\r\nCONNECT=1\r\n[SERVER]\r\nHOSTNAME=DataSrv\r\nGOGLOBAL=yes\r\n"
         "GROUP=YES\r\nSYSDIR=D:\\Tolvane\\Data\r\nUSER=tolvane\r\nPASSWORD=MiRaSu\r\n";
  ASSERT_TRUE(ReadConnectionSettings(kConnectServer));
  const TSystemDef& def = systemDef();
  // The host name keeps its case, while the user is raised to upper case and the password lowered:
  // "MiRaSu" is read as "mirasu". The flag accepts a lower-case "yes", and backslashes in the path
  // become slashes.
  EXPECT_EQ(def.hostName, QStringLiteral("DataSrv"));
  EXPECT_TRUE(def.goGlobal);
  EXPECT_FALSE(def.group) << "the group stays hidden in this program";
  EXPECT_EQ(def.sysDir, fs::path("D:/Tolvane/Data"));
  EXPECT_EQ(def.dbUser, QStringLiteral("TOLVANE"));
  EXPECT_EQ(def.dbPassword, QStringLiteral("mirasu"));
  EXPECT_EQ(LastConnectionKind(), 1);
  ASSERT_TRUE(RememberConnectionKind(0));
  EXPECT_EQ(LastConnectionKind(), 0);
  // The same kind again leaves the shared file as it is; another kind replaces it.
  const auto inode = [] {
    struct stat st {};
    return ::stat(environment().productSettingsFile.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  // A file renamed over another brings its own inode number, so an equal number shows that the
  // file was not replaced. A failed stat gives 0.
  const ino_t before = inode();
  ASSERT_TRUE(RememberConnectionKind(0));
  EXPECT_EQ(inode(), before);
  ASSERT_TRUE(RememberConnectionKind(1));
  EXPECT_NE(inode(), before);
  EXPECT_EQ(LastConnectionKind(), 1);
  ASSERT_TRUE(RememberConnectionKind(0));
  // SBC is its own section: nothing of SERVER leaks into it.
  ASSERT_TRUE(ReadConnectionSettings(kConnectSbc));
  // The file has no SBC section, so values left over from reading SERVER just before would show up
  // here.
  EXPECT_TRUE(systemDef().hostName.isEmpty());
  EXPECT_TRUE(systemDef().sysDir.empty());
  // Without an account of its own a section reads as the product's database account.
  EXPECT_EQ(systemDef().dbUser, QStringLiteral("TOLVANE"));
  EXPECT_FALSE(systemDef().dbPassword.isEmpty());
}

TEST_F(LogonSettingsTest, SavingChecksItsFieldsAndWritesOnlyTheModesSection) {
  std::ofstream(environment().productSettingsFile, std::ios::binary)
      << "[LOCAL]\r\nSYSDIR=/srv/local\r\n[OTHER]\r\nKEEP=1\r\n";
  struct Case {
    TServerSettingsInput in;
    QString message;
    TServerSettingsResult::Field focus;
  };
  // Each entry breaks exactly one field, so message and focus can be tied to it. A host made of
  // blanks counts as missing.
  const std::vector<Case> refused = {
      {{kConnectServer, QStringLiteral("  "), QStringLiteral("/srv"), QStringLiteral("u"),
        QStringLiteral("p")},
       QStringLiteral("コンピュータ名が指定されていません。\r入力してください。"),
       TServerSettingsResult::Host},
      {{kConnectServer, QStringLiteral("h"), QStringLiteral("/srv"), QString(),
        QStringLiteral("p")},
       QStringLiteral("データベースのユーザーが指定されていません。\r入力してください。"),
       TServerSettingsResult::User},
      {{kConnectServer, QStringLiteral("h"), QStringLiteral("/srv"), QStringLiteral("u"),
        QString()},
       QStringLiteral("データベースのパスワードが指定されていません。\r入力してください。"),
       TServerSettingsResult::Password},
  };
  const std::string before = slurp(environment().productSettingsFile);
  for (const Case& c : refused) {
    const TServerSettingsResult r = SaveServerSettings(c.in);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.focus, c.focus);
  }
  EXPECT_EQ(slurp(environment().productSettingsFile), before) << "nothing written when refused";

  // Saving changes more than reading does: the host is trimmed and lowered too, so " DataSrv " is
  // stored as "datasrv".
  const TServerSettingsResult ok = SaveServerSettings(
      {kConnectServer, QStringLiteral(" DataSrv "), QStringLiteral("/srv/Tolvane/Data"),
       QStringLiteral("tolvane"), QStringLiteral("MiRaSu")});
  EXPECT_TRUE(ok.message.isEmpty()) << ok.message.toStdString();
  IniFile ini(environment().productSettingsFile);
  EXPECT_EQ(ini.readString(QStringLiteral("SERVER"), QStringLiteral("HOSTNAME")),
            QStringLiteral("datasrv"));
  EXPECT_EQ(ini.readString(QStringLiteral("SERVER"), QStringLiteral("SYSDIR")),
            QStringLiteral("/srv/Tolvane/Data"))
      << "paths are case-sensitive here: kept as typed";
  EXPECT_EQ(ini.readString(QStringLiteral("SERVER"), QStringLiteral("USER")),
            QStringLiteral("TOLVANE"));
  EXPECT_EQ(ini.readString(QStringLiteral("SERVER"), QStringLiteral("PASSWORD")),
            QStringLiteral("mirasu"));
  // The input has no such field, yet the key is written with a definite value.
  EXPECT_EQ(ini.readString(QStringLiteral("SERVER"), QStringLiteral("GOGLOBAL")),
            QStringLiteral("NO"));
  // The sections of the other modes and unknown ones have to survive, because the file is shared.
  EXPECT_EQ(ini.readString(QStringLiteral("LOCAL"), QStringLiteral("SYSDIR")),
            QStringLiteral("/srv/local"));
  EXPECT_EQ(ini.readString(QStringLiteral("OTHER"), QStringLiteral("KEEP")), QStringLiteral("1"));
  // Reads the saved values back the way the settings dialog would show them.
  const TServerSettingsInput shown = ServerSettingsShown();
  EXPECT_EQ(shown.hostName, QStringLiteral("datasrv"));
  EXPECT_EQ(shown.sysDir, QStringLiteral("/srv/Tolvane/Data"));

  // Stand-alone mode writes LOCAL with no host, and needs none.
  const TServerSettingsResult local =
      SaveServerSettings({kConnectLocal, QStringLiteral("ignored"), QStringLiteral("/srv/local2"),
                          QStringLiteral("u"), QStringLiteral("p")});
  EXPECT_TRUE(local.message.isEmpty());
  // The IniFile object was filled before the second save, so it has to read the file again to see
  // the change.
  ini.reload();
  // A missing key and an empty one both compare equal to QString(), so this holds whichever of the
  // two was written.
  EXPECT_EQ(ini.readString(QStringLiteral("LOCAL"), QStringLiteral("HOSTNAME")), QString());
  EXPECT_EQ(ini.readString(QStringLiteral("LOCAL"), QStringLiteral("SYSDIR")),
            QStringLiteral("/srv/local2"));
}

TEST_F(LogonSettingsTest, DefaultFileHasAnEmptyServerSectionAndConnectZero) {
  // The data folder of the new file comes from the global system settings and ends up in the LOCAL
  // section.
  systemDef().sysDir = "/srv/data";
  ASSERT_TRUE(WriteDefaultSettingsFile());
  IniFile ini(environment().productSettingsFile);
  EXPECT_EQ(ini.readString(QStringLiteral("APPLICATION"), QStringLiteral("CONNECT")),
            QStringLiteral("0"));
  EXPECT_EQ(ini.readString(QStringLiteral("SERVER"), QStringLiteral("HOSTNAME")), QString());
  EXPECT_EQ(ini.readString(QStringLiteral("LOCAL"), QStringLiteral("SYSDIR")),
            QStringLiteral("/srv/data"));
}

}  // namespace
