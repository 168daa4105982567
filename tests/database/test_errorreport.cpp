/*
 * Checks how database errors reach the user and the logs: which box appears, which lines are
 * written and when the run is asked to end. ReportIBError and ReportIBErrorTxt work from the
 * global environment() and systemDef(), so the fixture fills both, installs a prompt that records
 * boxes, and restores the globals afterwards. A fatal error sets a flag for the whole process that
 * silences later reports, so it has to be reset around each test. ShowErrorDetail,
 * HostSyntaxProblem and DescribeConnectFailure are tested without that fixture.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TempDir.h"
#include "database/ConnectFailure.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "platform/Cp932.h"

namespace {

namespace fs = std::filesystem;

const QString kEndingNotice = QStringLiteral(
    "\r\r[OK]ボタンを押すとアプリケーションの終了処理に入ります。（[OK]"
    "後、何回かメッセージが表示される場合があります）"
    "\rアプリケーションが終了しましたら再起動して下さい。\r");
// Built from kEndingNotice and therefore defined after it: dynamic initialisation within one
// source file follows the order of definition.
const QString kNetworkMessage = QStringLiteral(
                                    "何らかの原因でネットワークが物理的に切断されている か "
                                    "Firebirdサービス(RDBMS)との通信が切断されました。") +
                                kEndingNotice;
// Expected at the end of a fatal message when connectMode is 0, and not in the cases with mode 1
// or 2.
const QString kStandAloneNote =
    QStringLiteral("\r※注意 共有サーバーのデータ利用時は自動保管されません。\r");
const QString kTimePattern = QStringLiteral(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");

// Lines of a UTF-8 log file; a missing file gives no lines.
QStringList readLines(const fs::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Splitting "a\nb\n" gives a, b and an empty third element, which the next line drops. Only that
  // one goes, so blank lines inside a file still count.
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Shared setup for the report tests. The error logs belong in parent() and the access log in
// logDir(), two separate folders, so a file written to the wrong one is noticed.
class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whole copies taken before any change, because both objects are shared by the entire test
    // program and TearDown writes them back.
    savedEnv_ = environment();
    savedSys_ = systemDef();
    fs::create_directories(parent());
    fs::create_directories(logDir());
    environment().programDir = parent() / "bin";
    environment().parentDir = parent();
    environment().logDir = logDir();
    environment().computerName = QStringLiteral("PC01");
    systemDef().hostName = QStringLiteral("dbsrv");
    // Group 12 and login 34 appear in the logs as the single number 120034, that is 12 * 10000 +
    // 34.
    systemDef().groupCode = 12;
    systemDef().loginCode = 34;
    systemDef().connectMode = 1;
    systemDef().dbPassword = QStringLiteral("mirasu");
    // Supplies the database name for the log lines, so no connection has to be open.
    setCurrentDatabaseNameProvider([] { return QStringLiteral("/srv/data/0001/KAISYA.FDB"); });
    // Without this, a fatal error from an earlier test would keep the reports of this one silent.
    resetFatalDatabaseErrorForTests();
    clearSecretTexts();
  }
  void TearDown() override {
    environment() = savedEnv_;
    systemDef() = savedSys_;
    setCurrentDatabaseNameProvider(nullptr);
    resetFatalDatabaseErrorForTests();
    clearSecretTexts();
  }

  fs::path parent() const { return tmp_ / "parent"; }
  fs::path logDir() const { return tmp_ / "data" / "log"; }
  fs::path errorLog() const { return parent() / "FB_ERROR.LOG"; }
  fs::path accessLog() const { return logDir() / "ErrFbAccess.txt"; }
  fs::path errorTxt() const { return parent() / "FB_ERROR.TXT"; }

  // Serial, AppVer and DataVer are expected empty, and the closing $ makes sure nothing follows.
  // Host and database path are joined by a colon; the dot before FDB is escaped to match
  // literally.
  static QString line1Pattern() {
    return QStringLiteral("^") + kTimePattern +
           QStringLiteral(
               R"(,PC01,120034,Serial=,AppVer=,DBName=dbsrv:/srv/data/0001/KAISYA\.FDB,DataVer=$)");
  }

  TempDir tmp_{"errorreport"};
  ScriptedPrompt prompt_;
  // Declared after prompt_, whose address it holds. Members are destroyed in reverse order, so it
  // goes first and does not outlive the prompt.
  ScopedUserPrompt scoped_{&prompt_};
  TEnvironment savedEnv_;
  TSystemDef savedSys_;
};

TEST_F(ErrorReportTest, NonFatalErrorIsLoggedInBothFilesAndShownWithItsDetail) {
  // The first number is the engine's error code, the second the SQLCODE. The log puts the first in
  // square brackets and the second in round ones.
  const fb::FbError e(335544344, -902,
                      "I/O error during \"open\" operation for file \"/srv/x.fdb\"");
  ReportIBError(e, QStringLiteral("TDM.fnAccDatConnected"),
                QStringLiteral("会社データに接続できませんでした。"));

  const QString line2 = QStringLiteral(
      "Error=TDM.fnAccDatConnected [335544344] (-902) （ファイルの入出力エラーが発生しました）,"
      "I/O error during \"open\" operation for file \"/srv/x.fdb\"");
  const QStringList log = readLines(errorLog());
  // One report makes two lines: when and where it happened, then the error itself. The assertion
  // guards the indexing that follows.
  ASSERT_EQ(log.size(), 2);
  // The time varies from run to run, so this line is matched by pattern while the second is
  // compared exactly.
  EXPECT_TRUE(QRegularExpression(line1Pattern()).match(log[0]).hasMatch()) << log[0].toStdString();
  EXPECT_EQ(log[1], line2);
  // Both files receive the same two lines, time stamp included.
  EXPECT_EQ(readLines(accessLog()), log);

  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(
      prompt_.shown[0].text,
      QStringLiteral("会社データに接続できませんでした。\r\r[詳細情報]\rIBXエラーコード:335544344\r"
                     "I/O error during \"open\" operation for file \"/srv/x.fdb\"\r"
                     "（ファイルの入出力エラーが発生しました）"));
  EXPECT_EQ(prompt_.shown[0].icon, PromptIcon::Error);
  EXPECT_EQ(prompt_.shown[0].buttons, PromptButtons::Ok);
  EXPECT_EQ(prompt_.terminateRequests, 0);
  EXPECT_FALSE(fatalDatabaseError());
}

TEST_F(ErrorReportTest, ErrorLogIsAppendedAndAccessLogReplaced) {
  // Empty messages keep the prompt out of this test, because neither code is fatal.
  ReportIBError(fb::FbError(335544345, -901, "lock conflict on no wait transaction"),
                QStringLiteral("A"), {});
  ReportIBError(fb::FbError(335544336, -913, "deadlock"), QStringLiteral("B"), {});

  const QStringList log = readLines(errorLog());
  ASSERT_EQ(log.size(), 4);
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("Error=A [335544345] (-901) ")));
  EXPECT_TRUE(log[3].startsWith(QStringLiteral("Error=B [335544336] (-913) ")));
  // Two reports give four lines in the error log; the access log holds only the last two of them,
  // those of report B.
  EXPECT_EQ(readLines(accessLog()), log.mid(2));
}

TEST_F(ErrorReportTest, EmptyMessageWithNonFatalCodeLogsButShowsNothing) {
  // With an error that is not fatal, an empty message means that nothing is shown. The logs still
  // get their two lines.
  ReportIBError(fb::FbError(335544345, -901, "lock conflict"),
                QStringLiteral("TDM.AccDatInConnection"), {});
  EXPECT_EQ(readLines(errorLog()).size(), 2);
  EXPECT_EQ(readLines(accessLog()).size(), 2);
  EXPECT_TRUE(prompt_.shown.empty());
  EXPECT_EQ(prompt_.terminateRequests, 0);
  EXPECT_FALSE(fatalDatabaseError());
}

struct FatalCase {
  // The first code of the status vector, which is also the one expected in the log.
  long code;
  std::uint8_t connectMode;
  QString expectedText;
};

// WithParamInterface is used instead of TestWithParam because ErrorReportTest already brings in
// ::testing::Test, and a second copy of that base would make its members ambiguous.
class FatalErrorTest : public ErrorReportTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalErrorTest, FirstReportShowsEndsAndLaterReportsStaySilent) {
  const FatalCase& c = GetParam();
  // Replaces the mode 1 chosen in SetUp, which has already run when the test body starts.
  systemDef().connectMode = c.connectMode;
  // The caller's message is replaced by the fatal one, even when empty.
  ReportIBError(fb::FbError(c.code, -902, "server message"),
                QStringLiteral("TDM.fnAccDefConnected"), {});

  EXPECT_TRUE(fatalDatabaseError());
  EXPECT_EQ(prompt_.terminateRequests, 1);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, c.expectedText);
  EXPECT_EQ(prompt_.shown[0].icon, PromptIcon::Error);
  EXPECT_EQ(prompt_.shown[0].buttons, PromptButtons::Ok);
  const QStringList log = readLines(errorLog());
  ASSERT_EQ(log.size(), 2);
  EXPECT_TRUE(
      log[1].startsWith(QStringLiteral("Error=TDM.fnAccDefConnected [%1] (-902) ").arg(c.code)));
  // Kept, as log is, so that the files can be compared after the further reports.
  const QStringList access = readLines(accessLog());

  // Whatever follows in the same run neither shows, logs nor asks again.
  ReportIBError(fb::FbError(335544344, -902, "io"), QStringLiteral("X"),
                QStringLiteral("失敗しました。"));
  // The three later reports differ on purpose: an ordinary error with a message, a lost connection
  // and an internal check without a message. Each would show a box if the flag were not set.
  ReportIBError(fb::FbError(335544721, -902, "net"), QStringLiteral("Y"),
                QStringLiteral("失敗しました。"));
  ReportIBError(fb::FbError(335544333, -902, "bug"), QStringLiteral("Z"), {});
  EXPECT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.terminateRequests, 1);
  // Comparing the full content also rules out a rewrite of the access log, which replaces its
  // lines and so would keep its length.
  EXPECT_EQ(readLines(errorLog()), log);
  EXPECT_EQ(readLines(accessLog()), access);
  EXPECT_TRUE(fatalDatabaseError());
}

// The codes of a lost connection share one text, while 335544333 has its own. That code appears
// with modes 2 and 0 to show that the stand-alone note depends on the mode and not on the code.
INSTANTIATE_TEST_SUITE_P(
    Codes, FatalErrorTest,
    ::testing::Values(
        FatalCase{335544721, 1, kNetworkMessage},
        FatalCase{335544721, 0, kNetworkMessage + kStandAloneNote},
        // A killed or restarted server, or an ended attachment, is the same loss.
        FatalCase{335544726, 1, kNetworkMessage}, FatalCase{335544727, 1, kNetworkMessage},
        FatalCase{335544741, 0, kNetworkMessage + kStandAloneNote},
        FatalCase{335544856, 1, kNetworkMessage}, FatalCase{335544648, 1, kNetworkMessage},
        FatalCase{335544971, 1, kNetworkMessage},
        FatalCase{335544333, 2,
                  QStringLiteral("（isc 内部のソフトウェア一貫性チェック）") + kEndingNotice},
        FatalCase{335544333, 0,
                  QStringLiteral("（isc 内部のソフトウェア一貫性チェック）") + kEndingNotice +
                      kStandAloneNote}));

struct DetailCase {
  QString message;
  QString detail;
  PromptIcon icon;
  // When false, the test ends after checking that no box came up, and text is not looked at.
  bool shown;
  QString text;
};

class ShowErrorDetailTest : public ::testing::TestWithParam<DetailCase> {};

TEST_P(ShowErrorDetailTest, ShowsOneBoxUnlessBothAreEmpty) {
  const DetailCase& c = GetParam();
  ScriptedPrompt prompt;
  ScopedUserPrompt scoped(&prompt);
  // The message comes first, then a blank line, the heading and the detail. An empty detail drops
  // the heading as well, while an empty message leaves the two leading line breaks in place.
  ShowErrorDetail(c.message, c.detail, c.icon);
  if (!c.shown) {
    EXPECT_TRUE(prompt.shown.empty());
    return;
  }
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, c.text);
  EXPECT_EQ(prompt.shown[0].icon, c.icon);
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
}

// The four cases are the combinations of empty and filled message and detail; three different
// icons show that the icon is passed through.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowErrorDetailTest,
    ::testing::Values(
        DetailCase{{}, {}, PromptIcon::Error, false, {}},
        DetailCase{QStringLiteral("失敗"), {}, PromptIcon::Warning, true, QStringLiteral("失敗")},
        DetailCase{{},
                   QStringLiteral("詳細"),
                   PromptIcon::Error,
                   true,
                   QStringLiteral("\r\r[詳細情報]\r詳細")},
        DetailCase{QStringLiteral("失敗"), QStringLiteral("a\rb"), PromptIcon::Information, true,
                   QStringLiteral("失敗\r\r[詳細情報]\ra\rb")}));

TEST_F(ErrorReportTest, ReportIBErrorTxtShowsWritesTheTextFileAndAppendsTheLog) {
  // Leaves two lines in the error log, so that the later check can tell appending from replacing.
  // Its empty message shows no box, hence the single box below.
  ReportIBError(fb::FbError(335544345, -901, "earlier"), QStringLiteral("A"), {});
  const fb::FbError e(335544345, -913,
                      "lock conflict on no wait transaction\nconcurrent transaction number is 12");
  ReportIBErrorTxt(e, QStringLiteral("残高を集計できませんでした。"));

  ASSERT_EQ(prompt_.shown.size(), 1u);
  // Codes, engine text and explanation follow the message. The "\r\r\n" after the engine text is
  // what gives the blank line in the file.
  EXPECT_EQ(prompt_.shown[0].text,
            QStringLiteral(
                "残高を集計できませんでした。\r\nErrCode<335544345>  SQLCODE<-913>\r\n"
                "lock conflict on no wait transaction\nconcurrent transaction number is 12\r\r\n"
                "（NO WAIT トランザクションのロックが衝突しています）\r\n"));
  EXPECT_EQ(prompt_.shown[0].icon, PromptIcon::Error);
  EXPECT_EQ(prompt_.terminateRequests, 0);

  const QStringList txt = readLines(errorTxt());
  // The message, the codes, two lines of engine text, a blank line, the explanation, five lines of
  // versions and database, then time, computer and login: 1+1+2+1+1+5+3 = 14.
  ASSERT_EQ(txt.size(), 14);
  const QStringList fixedHead = {
      QStringLiteral("残高を集計できませんでした。"),
      QStringLiteral("ErrCode<335544345>  SQLCODE<-913>"),
      QStringLiteral("lock conflict on no wait transaction"),
      QStringLiteral("concurrent transaction number is 12"),
      QString(),
      QStringLiteral("（NO WAIT トランザクションのロックが衝突しています）"),
      QStringLiteral("PG_VERSION[]"),
      QStringLiteral("DB_VERSION[]"),
      QStringLiteral("Serial[]"),
      QStringLiteral("Server[dbsrv]"),
      QStringLiteral("DatabaseName[/srv/data/0001/KAISYA.FDB]"),
  };
  // The first eleven lines do not depend on the clock and can be compared exactly.
  EXPECT_EQ(txt.mid(0, 11), fixedHead);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kTimePattern + QStringLiteral("$"))
                  .match(txt[11])
                  .hasMatch());
  EXPECT_EQ(txt[12], QStringLiteral("PC01"));
  EXPECT_EQ(txt[13], QStringLiteral("120034"));

  const QStringList log = readLines(errorLog());
  // Two lines from the earlier report plus the fourteen of this one. The comparison after it shows
  // that the text file and the addition to the log are identical.
  ASSERT_EQ(log.size(), 2 + 14);
  EXPECT_EQ(log.mid(2), txt);

  // The text file is replaced, not appended.
  ReportIBErrorTxt(fb::FbError(335544344, -902, "io"), QStringLiteral("T"));
  EXPECT_EQ(readLines(errorTxt()).front(), QStringLiteral("T"));
  // One line fewer than before, because this engine text has no line break.
  EXPECT_EQ(readLines(errorTxt()).size(), 13);
}

TEST_F(ErrorReportTest, LostConnectionBehindAnotherCodeStillEndsTheRun) {
  // The first code is a plain SQL error, the link loss comes second in the status vector.
  ReportIBError(fb::FbError(std::vector<long>{335544569, 335544726}, -902, "read"),
                QStringLiteral("TDM.fnGetAccInfo"), QStringLiteral("読めませんでした。"));
  // The error is fatal although 335544726 stands only in second place, so the whole vector counts
  // for the decision and not just its first entry.
  EXPECT_TRUE(fatalDatabaseError());
  EXPECT_EQ(prompt_.terminateRequests, 1);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, kNetworkMessage);
  const QStringList log = readLines(errorLog());
  ASSERT_EQ(log.size(), 2);
  // The log still names the first code, 335544569, even though the second one decided the outcome.
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("Error=TDM.fnGetAccInfo [335544569] (-902) ")));
}

TEST_F(ErrorReportTest, DatabaseShutdownIsNotALostConnection) {
  // Carries the same SQLCODE, -902, as the lost connections above. The engine's code must
  // therefore make the difference.
  ReportIBError(fb::FbError(335544528, -902, "database shutdown"), QStringLiteral("A"),
                QStringLiteral("接続できませんでした。"));
  EXPECT_FALSE(fatalDatabaseError());
  EXPECT_EQ(prompt_.terminateRequests, 0);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_TRUE(prompt_.shown[0].text.startsWith(QStringLiteral("接続できませんでした。")));
}

TEST_F(ErrorReportTest, LogsFallBackToTheLogFolderWhenTheParentFolderCannotBeWritten) {
  // A path below a regular file cannot be opened, for root as well.
  const fs::path blocker = tmp_ / "blocker";
  // The unnamed stream writes and closes the file within this statement, so the file is in place
  // before the reports run.
  std::ofstream(blocker) << "x";
  environment().parentDir = blocker / "parent";

  ReportIBError(fb::FbError(335544344, -902, "io"), QStringLiteral("C"),
                QStringLiteral("失敗しました。"));
  ReportIBErrorTxt(fb::FbError(335544345, -901, "lock"), QStringLiteral("T"));

  EXPECT_EQ(prompt_.shown.size(), 2u);
  // Both error files move to the log folder together, under their usual names.
  const QStringList log = readLines(logDir() / "FB_ERROR.LOG");
  // Two lines from ReportIBError and thirteen from ReportIBErrorTxt, whose engine text is a single
  // line here.
  ASSERT_EQ(log.size(), 2 + 13);
  EXPECT_EQ(log[1], QStringLiteral(
                        "Error=C [335544344] (-902) （ファイルの入出力エラーが発生しました）,io"));
  EXPECT_EQ(readLines(logDir() / "FB_ERROR.TXT"), log.mid(2));
  // Only ReportIBError writes the access log; the text report after it leaves its two lines alone.
  EXPECT_EQ(readLines(accessLog()).size(), 2);
}

TEST_F(ErrorReportTest, AnInstalledProgramLogsToTheUsersStateFolder) {
  // Settings in /etc/kaldeo: its parent is no place for logs, the user's state folder is.
  fs::create_directories(tmp_ / "etc" / "kaldeo");
  environment().programDir = tmp_ / "etc" / "kaldeo";
  environment().parentDir = tmp_ / "etc";
  // This folder does not exist yet, so finding the log there shows that reporting creates it. Once
  // set, it takes precedence over the parent folder.
  environment().errorLogDir = tmp_ / "state" / "kaldeo";

  ReportIBError(fb::FbError(335544344, -902, "io"), QStringLiteral("C"),
                QStringLiteral("失敗しました。"));
  ReportIBErrorTxt(fb::FbError(335544345, -901, "lock"), QStringLiteral("T"));

  const QStringList log = readLines(tmp_ / "state" / "kaldeo" / "FB_ERROR.LOG");
  ASSERT_EQ(log.size(), 2 + 13);
  EXPECT_EQ(readLines(tmp_ / "state" / "kaldeo" / "FB_ERROR.TXT"), log.mid(2));
  // The etc folder exists here, so a log that went to the parent folder would be found in it.
  EXPECT_FALSE(fs::exists(tmp_ / "etc" / "FB_ERROR.LOG"));
}

TEST_F(ErrorReportTest, UnwritableLogsNeverStopTheReport) {
  const fs::path blocker = tmp_ / "blocker";
  std::ofstream(blocker) << "x";
  environment().parentDir = blocker / "parent";
  // Now the fallback folder is blocked as well, and no place is left for a log.
  environment().logDir = blocker / "log";

  ReportIBError(fb::FbError(335544344, -902, "io"), QStringLiteral("C"),
                QStringLiteral("失敗しました。"));
  ReportIBErrorTxt(fb::FbError(335544345, -901, "lock"), QStringLiteral("T"));
  // Comes last because a fatal error silences what follows. It shows a box despite its empty
  // message, which makes three in all.
  ReportIBError(fb::FbError(335544721, -902, "net"), QStringLiteral("D"), {});

  EXPECT_EQ(prompt_.shown.size(), 3u);
  EXPECT_EQ(prompt_.terminateRequests, 1);
  EXPECT_TRUE(fatalDatabaseError());
}

TEST_F(ErrorReportTest, NoFolderKnownYetWritesNothingInTheWorkingFolder) {
  // An empty path joined with a file name gives a bare relative name, which would end up in
  // whatever folder the program was started from.
  environment().parentDir.clear();
  environment().logDir.clear();
  const fs::path cwd = fs::current_path();
  // Makes the temporary folder the working folder, so that a stray file would turn up at a known
  // place.
  fs::current_path(tmp_.path());
  ReportIBError(fb::FbError(335544344, -902, "io"), QStringLiteral("C"),
                QStringLiteral("失敗しました。"));
  ReportIBErrorTxt(fb::FbError(335544345, -901, "lock"), QStringLiteral("T"));
  // Undone before the checks, because the other tests share the working folder and this one is
  // about to be deleted.
  fs::current_path(cwd);
  EXPECT_EQ(prompt_.shown.size(), 2u);
  EXPECT_FALSE(fs::exists(tmp_ / "FB_ERROR.LOG"));
  EXPECT_FALSE(fs::exists(tmp_ / "FB_ERROR.TXT"));
  EXPECT_FALSE(fs::exists(tmp_ / "ErrFbAccess.txt"));
}

TEST_F(ErrorReportTest, PasswordsNeverReachALogOrABox) {
  // Two kinds of secret are covered: the database password that SetUp puts into systemDef() and a
  // text registered separately.
  registerSecretText(QStringLiteral("opsecret"));
  // The engine text holds the database password in two spellings, so hiding it has to ignore case.
  const fb::FbError e(
      335544347, -625,
      "validation error for column PASS, value \"MIRASU\" and \"opsecret\" from mirasu");
  ReportIBError(e, QStringLiteral("C"), QStringLiteral("失敗しました。"));
  ReportIBErrorTxt(e, QStringLiteral("T"));

  // Gathers all three files and the boxes, so one search covers every place the fixture can see.
  QStringList everything = readLines(errorLog()) + readLines(accessLog()) + readLines(errorTxt());
  for (const PromptRequest& r : prompt_.shown) everything << r.text;
  // Guards against an empty success: without boxes, the searches below would pass too easily.
  ASSERT_EQ(prompt_.shown.size(), 2u);
  const QString all = everything.join(QLatin1Char('\n'));
  EXPECT_FALSE(all.contains(QStringLiteral("mirasu"), Qt::CaseInsensitive));
  EXPECT_FALSE(all.contains(QStringLiteral("opsecret")));
  // The secret is replaced by stars where it stood, and the rest of the message stays readable.
  EXPECT_TRUE(all.contains(QStringLiteral("validation error for column PASS, value \"****\"")));
}

TEST_F(ErrorReportTest, ServerTextQuotingShiftJisNamesIsLoggedReadably) {
  // Raw CP932 bytes, as a server may quote them. Read as UTF-8 they would be garbled in the log.
  const std::string name = cp932::encode(QStringLiteral("勘定科目"));
  ReportIBError(fb::FbError(335544580, -204, "Table unknown\n" + name), QStringLiteral("C"), {});
  const QStringList log = readLines(errorLog());
  ASSERT_EQ(log.size(), 3);  // the server's own line break stays in the message text
  EXPECT_EQ(log[2], QStringLiteral("勘定科目"));
}

// A port goes after a slash: "host:3051" would be read as the start of a file path.
TEST(ConnectFailureTest, HostSyntax) {
  // Colons inside square brackets belong to an IPv6 address and are accepted. One after the
  // bracket or after a plain name is a problem, as is a bracket left open, while an empty host is
  // not.
  struct Case {
    const char* host;
    bool problem;
  } const cases[] = {{"server", false},     {"server/3051", false}, {"192.168.1.5/3051", false},
                     {"[::1]/3051", false}, {"server:3051", true},  {"192.168.1.5:3051", true},
                     {"[::1]:3051", true},  {"[::1", true},         {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(HostSyntaxProblem(QString::fromLatin1(c.host)).has_value(), c.problem) << c.host;
}

// The status codes, and for a rejected connection the time it took, decide the cause; the
// engine's text is always appended.
TEST(ConnectFailureTest, CausesFromTheStatusVector) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<long> codes;
    // Tells apart failures with equal codes. 335544421 after 15010 ms is a timeout but after 20 ms
    // is Other; 335544721 with 335544722 after 9 ms means that nobody listens.
    milliseconds elapsed;
    TConnectCause cause;
  } const cases[] = {
      {"refused", {335544721, 335544722}, milliseconds(9), TConnectCause::NobodyListening},
      {"unknown host",
       {335544721, 335544704, 335544706},
       milliseconds(13),
       TConnectCause::UnknownHost},
      {"silent server", {335544421}, milliseconds(15010), TConnectCause::Timeout},
      {"unreachable host", {335544721, 335544722}, milliseconds(15000), TConnectCause::Timeout},
      {"rejected at once", {335544421}, milliseconds(20), TConnectCause::Other},
      {"account", {335544472}, milliseconds(30), TConnectCause::WrongAccount},
      {"file", {335544344, 335544734}, milliseconds(30), TConnectCause::CannotOpenFile},
      {"other", {335544325}, milliseconds(30), TConnectCause::Other},
  };
  for (const Case& c : cases) {
    const fb::FbError e(c.codes, -902, "engine text");
    // The last argument is the limit in seconds, the time taken is in milliseconds. The
    // unreachable host took exactly 15000 ms, so reaching the limit already counts as a timeout.
    const TConnectFailure f = DescribeConnectFailure(e, QStringLiteral("srv/3051"),
                                                     QStringLiteral("/d/qzdef.fdb"), c.elapsed, 15);
    EXPECT_EQ(f.cause, c.cause) << c.name;
    EXPECT_TRUE(f.message.contains(QStringLiteral("[詳細情報]\rengine text"))) << c.name;
  }
}

}  // namespace
