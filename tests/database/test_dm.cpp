// The data module against real embedded Firebird (no server): both databases connect and
// disconnect in stand-alone mode, the path rule, when the data-check hook runs, validation
// of healthy and damaged files, the in-use check and the server file procedures' wiring.
#include <gtest/gtest.h>

#include <fstream>

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/ServerFile.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

const char* kSysSchema = R"(
CREATE TABLE FILEOPS_LOG (SEQ INTEGER, MODE VARCHAR(10), P1 VARCHAR(300), P2 VARCHAR(300));
CREATE TABLE FILEOPS_ANSWER (MODE VARCHAR(10), WBOOL INTEGER);
CREATE GENERATOR FILEOPS_SEQ;
SET TERM ^ ;
CREATE PROCEDURE FILEOPERATION (MODE VARCHAR(10), FILEPATH1 VARCHAR(300), FILEPATH2 VARCHAR(300))
RETURNS (WBOOL INTEGER) AS
BEGIN
  INSERT INTO FILEOPS_LOG VALUES (GEN_ID(FILEOPS_SEQ, 1), :MODE, :FILEPATH1, :FILEPATH2);
  WBOOL = COALESCE((SELECT WBOOL FROM FILEOPS_ANSWER WHERE MODE = :MODE), 0);
  SUSPEND;
END^
CREATE PROCEDURE DIRECTORYTEST (MODE VARCHAR(10), FILEPATH1 VARCHAR(300)) RETURNS (WBOOL INTEGER) AS
BEGIN
  INSERT INTO FILEOPS_LOG VALUES (GEN_ID(FILEOPS_SEQ, 1), :MODE, :FILEPATH1, NULL);
  WBOOL = COALESCE((SELECT WBOOL FROM FILEOPS_ANSWER WHERE MODE = :MODE), 0);
  SUSPEND;
END^
CREATE PROCEDURE LONGTOSHORTFILENAME (LONGNAME VARCHAR(300)) RETURNS (SHORTNAME VARCHAR(300)) AS
BEGIN
  SHORTNAME = :LONGNAME || '~1';
  SUSPEND;
END^
SET TERM ; ^
)";

// The transaction test counts on the row with code 1 and on the primary key, which makes a second
// insert of the same code fail.
const char* kDatSchema = R"(
CREATE TABLE KAMOKU (KCODE INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40));
INSERT INTO KAMOKU VALUES (1, 'GENKIN');
)";

// Keeps one entry for each call, in order, so the vector sizes tell how often the module called
// the writer.
class RecordingWriter : public DataInfoWriter {
 public:
  void onOpened(TDM& dm, const fs::path& folder, bool writeFile) override {
    // The connection state is noted at the moment of the call, because the writer needs a
    // connected database at both the open and the close.
    opened.push_back({folder, writeFile, dm.IBDatabaseDAT.connected()});
  }
  void onClosing(TDM& dm, const fs::path& folder, bool writeFile, bool updateDataList) override {
    closing.push_back({folder, writeFile, updateDataList, dm.IBDatabaseDAT.connected()});
  }
  struct Opened {
    fs::path folder;
    bool writeFile, connected;
  };
  struct Closing {
    fs::path folder;
    bool writeFile, updateDataList, connected;
  };
  std::vector<Opened> opened;
  std::vector<Closing> closing;
};

class DmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fbtest::prepareFirebird();
    // Environment and system settings are process-wide, so they are saved before any change and
    // put back in TearDown.
    savedEnv_ = environment();
    savedDef_ = systemDef();
    TEnvironment& env = environment();
    env.appInfo.dataDefFile = QStringLiteral("SYSDEF.FDB");
    env.appInfo.dataFile = QStringLiteral("KAIKEI.FDB");
    env.programDir = root_.path() / "prog";
    env.parentDir = root_.path();
    env.logDir = root_.path() / "log";
    env.dataDir = root_.path() / "appdata";
    // The folders must exist before the database files are created in them. data1 is the current
    // data path, and data2 serves as a second data set that tests may damage, hold or drop.
    for (const fs::path& d : {env.programDir, env.logDir, sysDir(), data1(), data2()})
      fs::create_directories(d);
    TSystemDef& def = systemDef();
    def.hostName.clear();
    // Mode 0 with no host is stand-alone use, so paths stay local and the embedded engine opens
    // the files.
    def.connectMode = 0;
    def.sysDir = sysDir();
    def.dataPath = data1();
    def.dbUser = QString::fromLatin1(fbtest::kUser);
    def.dbPassword = QString::fromLatin1(fbtest::kPassword);
    fbtest::createDatabaseFile(sysDir() / "SYSDEF.FDB", kSysSchema);
    fbtest::createDatabaseFile(data1() / "KAIKEI.FDB", kDatSchema);
    fbtest::createDatabaseFile(data2() / "KAIKEI.FDB", kDatSchema);
    resetFatalDatabaseErrorForTests();
  }
  void TearDown() override {
    // The module goes first, while its settings still apply and the temporary folder with its open
    // databases still exists.
    dm_.reset();
    environment() = savedEnv_;
    systemDef() = savedDef_;
    resetFatalDatabaseErrorForTests();
  }

  // Creates the module on first use, after SetUp has filled the settings. ServerFileTest works
  // with the global DM() and so never creates this second one.
  TDM& dm() {
    if (!dm_) dm_ = std::make_unique<TDM>();
    return *dm_;
  }
  fs::path sysDir() const { return root_.path() / "sys"; }
  fs::path data1() const { return root_.path() / "data1"; }
  fs::path data2() const { return root_.path() / "data2"; }

  // Firebird gives each attachment its own number, so two different results prove a reconnect even
  // when the path is the same. The commit leaves no transaction open for the next connect.
  int connectionId(fb::Transaction& tr) {
    fb::Query q(tr);
    q.setSql("SELECT CURRENT_CONNECTION AS C FROM RDB$DATABASE");
    q.open();
    const int id = q.fieldByName("C").asInteger();
    q.close();
    tr.commit();
    return id;
  }

  // Declared first and so destroyed last: the folder outlives the module and the prompt even if
  // TearDown didn't run to its end.
  TempDir root_{"dm"};
  ScriptedPrompt prompt_;
  ScopedUserPrompt scopedPrompt_{&prompt_};
  std::unique_ptr<TDM> dm_;

 private:
  TEnvironment savedEnv_;
  TSystemDef savedDef_;
};

TEST_F(DmTest, BothDatabasesConnectAndDisconnectStandAlone) {
  ASSERT_TRUE(dm().fnAccDefConnected());
  EXPECT_EQ(dm().IBDatabaseDEF.databaseName(), (sysDir() / "SYSDEF.FDB").string());
  EXPECT_TRUE(dm().IBDatabaseDEF.embeddedOnly());
  // Compares the whole list, so an extra, missing or reordered parameter fails too. The character
  // set makes the server deliver text as Shift-JIS bytes.
  EXPECT_EQ(
      dm().IBDatabaseDEF.params(),
      (std::vector<std::string>{"user_name=SYSDBA", "password=masterkey", "lc_ctype=SJIS_0208"}));
  ASSERT_TRUE(dm().fnAccDatConnected());
  EXPECT_EQ(dm().IBDatabaseDAT.databaseName(), (data1() / "KAIKEI.FDB").string());

  // Ends with commit() before the disconnect. A scope left without it would roll back when it is
  // destroyed.
  fb::TransactionScope scope(dm().IBTransactionDAT);
  dm().IBQACC1.setSql("SELECT NAME FROM KAMOKU WHERE KCODE = :KCODE");
  dm().IBQACC1.paramByName("KCODE").setInteger(1);
  dm().IBQACC1.open();
  EXPECT_EQ(dm().IBQACC1.fieldByName("NAME").asString(), "GENKIN");
  scope.commit();

  EXPECT_TRUE(dm().fnAccDatDisconnected());
  EXPECT_FALSE(dm().IBDatabaseDAT.connected());
  // The parameters hold the login, and closing the company database clears them, so each connect
  // has to set them again.
  EXPECT_TRUE(dm().IBDatabaseDAT.params().empty());
  dm().IBDatabaseDEF.disconnect();
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(DmTest, ConnectedSystemDatabaseIsLeftAlone) {
  ASSERT_TRUE(dm().fnAccDefConnected());
  const auto name = dm().IBDatabaseDEF.databaseName();
  const auto params = dm().IBDatabaseDEF.params();
  // Folder and user now point to something that can't be opened. The next call can succeed only if
  // it leaves the existing connection untouched.
  systemDef().sysDir = root_.path() / "elsewhere";
  systemDef().dbUser = QStringLiteral("OTHER");
  EXPECT_TRUE(dm().fnAccDefConnected(QStringLiteral("otherhost")));
  EXPECT_EQ(dm().IBDatabaseDEF.databaseName(), name);
  EXPECT_EQ(dm().IBDatabaseDEF.params(), params);
}

TEST_F(DmTest, CompanyDatabaseReconnectsEvenToTheSameDataSet) {
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1()));
  const int first = connectionId(dm().IBTransactionDAT);
  // Unlike the system database, the company database is always closed and opened again, so callers
  // can't keep prepared queries or a transaction across this call.
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1()));
  EXPECT_NE(connectionId(dm().IBTransactionDAT), first);
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data2()));
  EXPECT_EQ(dm().IBDatabaseDAT.databaseName(), (data2() / "KAIKEI.FDB").string());
}

// Both path functions are static and only build strings, so no module or database is needed and
// the folder doesn't have to exist.
TEST(DmPathRule, Table) {
  const fs::path folder = fs::path("/srv") / "data" / "c1";
  const std::string local = (folder / "KAIKEI.FDB").string();
  struct Row {
    int mode;
    const char* host;
    std::string path, drop;
  };
  const Row rows[] = {
      {0, "", local, local},
      {0, "server1", local, local},  // stand-alone ignores the host
      {0, "127.0.0.1", local, local},
      {1, "server1", "server1:" + local, "server1:" + local},
      {1, "127.0.0.1", local,
       "127.0.0.1:" + local},  // this machine: local, but drop goes by the mode
      {2, "server1", "server1:" + local, "server1:" + local},
      {2, "127.0.0.1", local, "127.0.0.1:" + local},
  };
  for (const Row& r : rows) {
    const QString host = QString::fromLatin1(r.host);
    EXPECT_EQ(TDM::DatabasePath(r.mode, host, folder, QStringLiteral("KAIKEI.FDB")), r.path)
        << r.mode << r.host;
    EXPECT_EQ(TDM::DropDatabasePath(r.mode, host, folder, QStringLiteral("KAIKEI.FDB")), r.drop)
        << r.mode << r.host;
  }
}

TEST_F(DmTest, FailedConnectsAndTheDataCheckHook) {
  std::vector<std::pair<fs::path, bool>> calls;
  // Returns true, yet the connects below still fail: the answer of the hook doesn't turn a failed
  // connect into a success.
  dm().setDataCheckHook([&](const QString&, const fs::path& folder, bool quiet) {
    calls.emplace_back(folder, quiet);
    return true;
  });
  // A missing file says nothing about damage: no check.
  const fs::path empty = root_.path() / "empty";
  // The folder exists but holds no database file, so the failure is a missing file and nothing
  // else.
  fs::create_directories(empty);
  EXPECT_FALSE(dm().fnAccDatConnected(QString(), empty));
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_TRUE(prompt_.shown[0].text.contains(
      QStringLiteral("ユーザーデータベースの接続処理に失敗しました。")));

  // Any other server error does call it (quietly), when data checking is on.
  {
    // Replaces the valid database with 40000 bytes of text. The block closes the stream, so the
    // content is on disk before the connect.
    std::ofstream f(data2() / "KAIKEI.FDB", std::ios::binary | std::ios::trunc);
    f << std::string(40000, 'z');  // not a database at all
  }
  EXPECT_FALSE(dm().fnAccDatConnected(QString(), data2()));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, data2());
  EXPECT_TRUE(calls[0].second);

  // A setting of 0 switches the check off: the connect fails as before, but the number of calls
  // stays at 1.
  dm().setDataCheckSettingProvider([] { return 0; });
  EXPECT_FALSE(dm().fnAccDatConnected(QString(), data2()));
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(dm().CallDataCheckHook(QString(), data2(), true, false));  // forced
  EXPECT_EQ(calls.size(), 2u);
  // With no hook set, even a forced check reports true, so a missing checker never counts as
  // damage.
  dm().setDataCheckHook(nullptr);
  EXPECT_TRUE(dm().CallDataCheckHook(QString(), data2(), true, false));
}

TEST_F(DmTest, SystemDatabaseErrorsPropagateWhenNotReported) {
  systemDef().sysDir = root_.path() / "nowhere";
  try {
    // With false as the second argument the error reaches the caller as an exception. With true,
    // further down, it becomes one message and a false result.
    dm().fnAccDefConnected(QString(), false);
    FAIL() << "no error";
  } catch (const fb::FbError& e) {
    // The missing file arrives as Firebird's I/O error, so the code has to be passed on unchanged
    // for callers to tell the cases apart.
    EXPECT_EQ(e.gdsCode(), fb::gds::ioError);
  }
  EXPECT_TRUE(prompt_.shown.empty());
  EXPECT_FALSE(dm().fnAccDefConnected(QString(), true));
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_TRUE(prompt_.shown[0].text.contains(
      QStringLiteral("システムデータベースの接続処理に失敗しました。")));
  // The message describes the failed connect but must not show the password from its parameters.
  EXPECT_FALSE(prompt_.shown[0].text.contains(QStringLiteral("masterkey")));
}

TEST_F(DmTest, ValidationMarksOnlyFoundDamage) {
  const fs::path healthy = data1() / "KAIKEI.FDB";
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1()));
  // Takes the full path of the file, not the folder as the connect does. The module is connected
  // to this very file, so its own connection has to make way for the check.
  EXPECT_TRUE(dm().ValidateAccDat(TServiceProtocol::Local, QString(), healthy.string()));
  EXPECT_TRUE(dm().IBDatabaseDAT.connected());  // reconnected after the check

  const fs::path copy = data2() / "copy.fdb";
  fs::copy_file(healthy, copy);
  // Only the copy is damaged, so the file in data1 can serve again as the healthy one below.
  fbtest::damagePages(copy);
  EXPECT_FALSE(dm().ValidateAccDat(TServiceProtocol::Local, QString(), copy.string()));

  // Checks that could not run are "not checked", never "damaged".
  EXPECT_TRUE(
      dm().ValidateAccDat(TServiceProtocol::Local, QString(), (data2() / "missing.fdb").string()));
  {
    // Another process keeps the file open while the block lasts, so the check can't get hold of
    // it. That must not be taken for damage.
    fbtest::HeldByOtherProcess holder(data2() / "KAIKEI.FDB");
    EXPECT_TRUE(
        dm().ValidateAccDat(TServiceProtocol::Local, QString(), (data2() / "KAIKEI.FDB").string()));
  }
  // A login that can't work, sent over TCP: the check never starts, so the healthy file must still
  // give true.
  systemDef().dbPassword = QStringLiteral("wrong");
  EXPECT_TRUE(
      dm().ValidateAccDat(TServiceProtocol::TcpIp, QStringLiteral("127.0.0.1"), healthy.string()));
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(DmTest, InConnectionCheck) {
  // A folder of blanks counts as no folder: the answer is false, and no connection is tried.
  EXPECT_FALSE(dm().AccDatInConnection(1, QString(), false, fs::path("  ")));
  EXPECT_FALSE(dm().IBDatabaseDAT.connected());

  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1()));
  // The first argument selects the database, 1 for the company data and 0 for the system database.
  // The third says whether the module's own connection counts as use.
  EXPECT_TRUE(dm().AccDatInConnection(1, QString(), true, data1()));    // our own connection counts
  EXPECT_FALSE(dm().AccDatInConnection(1, QString(), false, data1()));  // ... unless left out
  EXPECT_TRUE(dm().IBDatabaseDAT.connected());                          // and it is back
  EXPECT_FALSE(dm().AccDatInConnection(1, QString(), false, data2()));
  {
    fbtest::HeldByOtherProcess holder(data2() / "KAIKEI.FDB");
    // The module isn't connected to data2, so only the other process can make this true.
    EXPECT_TRUE(dm().AccDatInConnection(1, QString(), false, data2()));
  }
  ASSERT_TRUE(dm().fnAccDefConnected());
  EXPECT_TRUE(dm().AccDatInConnection(0, QString(), true, sysDir()));
  // Adds the text of each unexpected message to the test output. The check on the next line alone
  // would only say that there were some.
  for (const auto& r : prompt_.shown) ADD_FAILURE() << r.text.toStdString();
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(DmTest, DropDatabase) {
  // An empty path is refused without a message. The single message counted below comes from the
  // second drop, whose file is already gone.
  EXPECT_FALSE(dm().AccDatDropDatabase(QString(), fs::path()));
  EXPECT_TRUE(dm().AccDatDropDatabase(QString(), data2()));
  EXPECT_FALSE(fs::exists(data2() / "KAIKEI.FDB"));
  EXPECT_FALSE(dm().AccDatDropDatabase(QString(), data2()));
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_TRUE(prompt_.shown[0].text.contains(
      QStringLiteral("ユーザーデータベースの削除処理に失敗しました。")));
}

TEST_F(DmTest, QueryFactoriesBindByName) {
  auto def = dm().CreateAccQuery(QStringLiteral("ACCDEF"));
  auto dat = dm().CreateAccQuery(QStringLiteral("ACCDAT"));
  // The true selects the snapshot transaction of the company database, IBTransactionDATSS, in
  // place of the one that ordinary queries use.
  auto snap = dm().CreateAccSQL(QStringLiteral("ACCDAT"), true);
  EXPECT_EQ(def->transaction(), &dm().IBTransactionDEF);
  EXPECT_EQ(dat->transaction(), &dm().IBTransactionDAT);
  EXPECT_EQ(snap->transaction(), &dm().IBTransactionDATSS);
  EXPECT_TRUE(def->sql().empty());
  // A query may outlive the data module without harm.
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1()));
  dat->setSql("SELECT KCODE FROM KAMOKU");
  // Left open on purpose, so the module is destroyed while a query is still prepared on its
  // transaction. The query must then be unprepared and still usable as an object.
  dat->open();
  dm_.reset();
  EXPECT_FALSE(dat->prepared());
}

TEST_F(DmTest, TransactionDisciplineLetsCallersGroupOperations) {
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1()));
  fb::Transaction& tr = dm().IBTransactionDAT;
  // Returns whether the scope began the transaction itself: true when insert runs alone, false
  // when a caller has already started one.
  auto insert = [&](int code) {
    // An operation as every operation of the program is written.
    fb::TransactionScope scope(tr);
    fb::Statement s(tr);
    s.setSql("INSERT INTO KAMOKU (KCODE) VALUES (:KCODE)");
    s.paramByName("KCODE").setInteger(code);
    s.execQuery();
    // Ends the transaction only if this scope started it. Inside a caller's transaction the row
    // stays pending until the caller commits or rolls back.
    scope.commit();
    return scope.started();
  };
  // Alone: it starts and commits its own transaction.
  EXPECT_TRUE(insert(2));
  EXPECT_FALSE(tr.active());
  // Grouped: the caller's transaction stays open and the caller decides.
  tr.start();
  EXPECT_FALSE(insert(3));
  EXPECT_TRUE(tr.active());
  // Takes back code 3, which proves that the commit inside insert didn't end the caller's
  // transaction.
  tr.rollback();
  // A failing operation rolls back only what it started.
  tr.start();
  EXPECT_FALSE(insert(4));
  // The exception leaves the scope without a commit. As the scope started nothing, the first
  // insert of 4 stays in the caller's transaction and is kept by the commit below.
  EXPECT_THROW(insert(4), fb::FbError);  // duplicate key
  EXPECT_TRUE(tr.active());              // not ours to end
  tr.commit();
  {
    fb::TransactionScope scope(tr);
    EXPECT_TRUE(scope.started());
  }  // not committed: rolled back
  EXPECT_FALSE(tr.active());

  fb::Query q(tr);
  q.setSql("SELECT LIST(KCODE) AS CODES FROM (SELECT KCODE FROM KAMOKU ORDER BY KCODE)");
  q.open();
  // 1 comes from the schema, 2 from the insert on its own and 4 from the committed group. 3 was
  // rolled back, and the failed second 4 left nothing behind.
  EXPECT_EQ(q.fieldByName("CODES").asString(), "1,2,4");
}

TEST_F(DmTest, DataInformationStepsGoThroughTheWriter) {
  RecordingWriter writer;
  dm().setDataInfoWriter(&writer);
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1(), true));
  ASSERT_EQ(writer.opened.size(), 1u);
  EXPECT_EQ(writer.opened[0].folder, data1());
  EXPECT_TRUE(writer.opened[0].writeFile);
  EXPECT_TRUE(writer.opened[0].connected);
  // Without the flag the writer isn't called at the open at all, so the count stays at 1. It isn't
  // called with writeFile set to false.
  ASSERT_TRUE(dm().fnAccDatConnected(QString(), data1(), false));
  EXPECT_EQ(writer.opened.size(), 1u);

  EXPECT_TRUE(dm().fnAccDatDisconnected(QString().toStdString(), true, false));
  ASSERT_EQ(writer.closing.size(), 1u);
  EXPECT_EQ(writer.closing[0].folder, data1());  // empty folder: the current data path
  EXPECT_TRUE(writer.closing[0].writeFile);
  EXPECT_FALSE(writer.closing[0].updateDataList);
  // The writer runs before the disconnect, so it can still read the data set at the close.
  EXPECT_TRUE(writer.closing[0].connected);
  // With both flags false there is nothing to write, and onClosing is skipped. The call also
  // returns true when the database is already disconnected.
  EXPECT_TRUE(dm().fnAccDatDisconnected(data1(), false, false));
  EXPECT_EQ(writer.closing.size(), 1u);
}

TEST_F(DmTest, FileManagementDatabaseOnlyWhenItsFileExists) {
  EXPECT_FALSE(dm().fnFileManConnected());
  // The file alone decides: an empty database without tables is enough for the connect.
  fbtest::createDatabaseFile(sysDir() / "qzfileman.fdb");
  EXPECT_TRUE(dm().fnFileManConnected());
  EXPECT_TRUE(dm().IBFileMan.connected());
}

class ServerFileTest : public DmTest {
 protected:
  void SetUp() override {
    DmTest::SetUp();
    // Client/server mode on this machine: the system database's procedures do the work.
    systemDef().connectMode = 1;
    // With this host the path rule gives a plain local path even in mode 1, so the procedures run
    // in the embedded engine without a server.
    systemDef().hostName = QStringLiteral("127.0.0.1");
    // These tests use the global module through DM(), so it is created after the settings and
    // destroyed before the base class restores them.
    CreateDataModule();
  }
  void TearDown() override {
    DestroyDataModule();
    DmTest::TearDown();
  }
  // The mode must be written as the procedure receives it, in capitals. Add one row per mode at
  // most, since the procedure reads it with a single-value select that fails on two.
  void answer(const char* mode, int wbool) {
    fbtest::executeScriptOn(sysDir() / "SYSDEF.FDB",
                            std::string("INSERT INTO FILEOPS_ANSWER VALUES ('") + mode + "', " +
                                std::to_string(wbool) + ");");
  }
  std::vector<std::string> log() {
    // Reads through its own connection, so it sees only calls whose transaction was committed. It
    // also works while the module is disconnected.
    auto db = fbtest::connectTo(sysDir() / "SYSDEF.FDB");
    fb::Transaction tr(*db, fb::TransactionKind::ReadCommitted);
    fb::Query q(tr);
    q.setSql("SELECT MODE, P1, P2 FROM FILEOPS_LOG ORDER BY SEQ");
    q.open();
    std::vector<std::string> rows;
    // Joins the fields with "|". DIRECTORYTEST stores NULL as its second path, which reads as
    // empty, so its rows end in "|".
    for (; !q.eof(); q.next())
      rows.push_back(q.fieldByName("MODE").asString() + "|" + q.fieldByName("P1").asString() + "|" +
                     q.fieldByName("P2").asString());
    return rows;
  }
};

TEST_F(ServerFileTest, ProceduresGetTheOperationAndPaths) {
  answer("FEXIST", 1);
  answer("DEXIST", 1);
  // The operation name is accepted in any case and sent in capitals, so the log has FEXIST for
  // fExist.
  EXPECT_TRUE(DM().ServerFileOperation(QStringLiteral("fExist"), "/srv/a.fdb"));
  EXPECT_TRUE(DirectoryExistsByMode("/srv/dir", 1));
  // MKDIR has no answer row, so the procedure returns 0 and the result is false, but the call is
  // still logged. Mode 2 takes the same way through the database as mode 1.
  EXPECT_FALSE(MakeDirectoryByMode("/srv/new", 2));
  EXPECT_FALSE(
      DM().ServerFileOperation(QStringLiteral("FMOVE"), "/srv/a.fdb"));  // unknown: nothing sent
  EXPECT_FALSE(
      DM().ServerFileOperation(QStringLiteral("FCopy"), "/srv/a.fdb", ""));  // blank target
  EXPECT_FALSE(DM().ServerFileOperation(QStringLiteral("FDEL"), " "));
  EXPECT_EQ(ShortPathByMode("/srv/a long name.fdb", 1), fs::path("/srv/a long name.fdb~1"));
  // Only three calls arrive. The unknown operation and the ones with a blank path stop before the
  // database, and the short name procedure doesn't log.
  EXPECT_EQ(log(), (std::vector<std::string>{"FEXIST|/srv/a.fdb|", "DEXIST|/srv/dir|",
                                             "MKDIR|/srv/new|"}));
  // Each operation connected the system database for itself and left it as it found it.
  EXPECT_FALSE(DM().IBDatabaseDEF.connected());
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(ServerFileTest, MoveKeepsTheSourceWhenTheCopyFails) {
  answer("FCOPY", 0);
  // The delete would succeed if it were sent, so its absence from the log proves that a failed
  // copy stops the move before the source is removed.
  answer("FDEL", 1);
  ASSERT_TRUE(DM().fnAccDefConnected());
  EXPECT_FALSE(MoveFileByMode("/srv/a.fdb", "/srv/b.fdb", 1));
  EXPECT_TRUE(DM().IBDatabaseDEF.connected());  // a connection the caller made stays
  EXPECT_EQ(log(), (std::vector<std::string>{"FCOPY|/srv/a.fdb|/srv/b.fdb"}));
  EXPECT_FALSE(FileExistsByMode("/srv/a.fdb", 3));  // unknown mode: nothing happens
}

TEST_F(ServerFileTest, LocalModeWorksOnFiles) {
  // The mode passed to each function below is 0 as well, so the work is done on the local file
  // system.
  systemDef().connectMode = 0;
  const fs::path a = root_.path() / "a.txt";
  std::ofstream(a) << "x";
  EXPECT_TRUE(FileExistsByMode(a, 0));
  EXPECT_TRUE(MoveFileByMode(a, root_.path() / "b.txt", 0));
  EXPECT_FALSE(FileExistsByMode(a, 0));
  // After the move only b.txt exists. The copy brings a.txt back so that the delete has something
  // to remove.
  EXPECT_TRUE(CopyFileByMode(root_.path() / "b.txt", a, 0));
  EXPECT_TRUE(DeleteFileByMode(a, 0, false));
  // The parent x doesn't exist yet, so both levels are created in one call. The removal of x below
  // has to take y along with it.
  EXPECT_TRUE(MakeDirectoryByMode(root_.path() / "x" / "y", 0));
  EXPECT_TRUE(DirectoryExistsByMode(root_.path() / "x" / "y", 0));
  EXPECT_TRUE(RemoveDirectoryByMode(root_.path() / "x", 0, false));
  EXPECT_FALSE(DirectoryExistsByMode(root_.path() / "x", 0));
  // Local mode returns the path unchanged. Through the procedure it would end in "~1".
  EXPECT_EQ(ShortPathByMode(root_.path() / "b.txt", 0), root_.path() / "b.txt");
  // An empty log proves that no procedure was called for any of these operations.
  EXPECT_EQ(log(), std::vector<std::string>{});
}

}  // namespace
