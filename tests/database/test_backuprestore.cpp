// Backup and restore through the services manager and through the gbak tool against real
// embedded Firebird: the data survive a round trip, a restored company database forgets its
// operator entries (a system database keeps them), the password never shows on gbak's
// command line, and a rebuild that fails at any step leaves the original file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "TestServer.h"
#include "database/BackupRestore.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;
using backuprestore::RebuildStage;

namespace {

// Anything but the test login's real password: the embedded engine does not check it, and
// a distinctive text can be looked for in a process's command line.
const char kSecret[] = "Kaldeo-Secret-7319";

// JOURNAL gets IDs 0 to 4999 with KCODE = ID mod 37 and AMOUNT = ID * 1.25, so losing a row with a
// non-zero ID changes the sums as well as the count. Its index serves to check that indexes
// survive, and the two OPINF rows to check whether operators were cleared. SET TERM is needed
// because the block contains semicolons of its own.
const char* kSchema = R"(
CREATE TABLE JOURNAL (ID INTEGER NOT NULL PRIMARY KEY, KCODE INTEGER, TEXT VARCHAR(200), AMOUNT NUMERIC(18,4));
CREATE INDEX JOURNAL_KCODE ON JOURNAL (KCODE);
CREATE TABLE OPINF (OPCODE INTEGER NOT NULL, PCNAME VARCHAR(64) DEFAULT '', LOGONTIME TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
INSERT INTO OPINF (OPCODE, PCNAME) VALUES (100000010, 'PC-A');
INSERT INTO OPINF (OPCODE, PCNAME) VALUES (100000011, 'PC-B');
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 5000) DO BEGIN
    INSERT INTO JOURNAL VALUES (:I, MOD(:I, 37), LPAD('', 150, 'x'), :I * 1.25);
    I = I + 1;
  END
END^
SET TERM ; ^
)";

std::string scalar(const fs::path& db, const std::string& sql) {
  auto conn = fbtest::connectTo(db);
  fb::Transaction tr(*conn, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Query q(tr);
  q.setSql(sql);
  q.execQuery();
  const std::string v = q.eof() ? std::string("<none>") : q.field(0).asString();
  q.close();
  tr.commit();
  return v;
}

// Condenses the books into one comparable text. For the full schema the count is 5000, the amounts
// add up to 15621875 and the KCODE values to 89920: 135 full rounds of 666, plus 0+1+2+3+4.
std::string figures(const fs::path& db) {
  return scalar(db, "SELECT COUNT(*) || '/' || SUM(AMOUNT) || '/' || SUM(KCODE) FROM JOURNAL");
}

// Equal hashes mean the file is the same byte for byte, which is stricter than equal figures.
// Working in a Firebird database can write to its file even when only reading, so take the first
// hash after the last query and compare before the next one.
QByteArray sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return QCryptographicHash::hash(QByteArray::fromStdString(s.str()), QCryptographicHash::Sha256);
}

// Binary reading keeps the NUL bytes that separate the recorded arguments.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The code under test takes its folders, file names and login from the global environment() and
// systemDef(). The fixture saves both, points them into a temporary tree and puts them back, so no
// test sees the settings of another. Messages to the user go to prompt_, where tests can count and
// read them.
class BackupRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fbtest::prepareFirebird();
    savedEnv_ = environment();
    savedDef_ = systemDef();
    TEnvironment& env = environment();
    env.appInfo.dataDefFile = QStringLiteral("qzdef.fdb");
    // The file name decides how a restored database is treated: one named like dataFile is a
    // company database and loses its operator entries, one named like dataDefFile keeps them.
    env.appInfo.dataFile = QStringLiteral("qzacc.fdb");
    env.appInfo.dataBackupFile = QStringLiteral("qzacc.fbk");
    env.userTempDir = root_.path() / "work";
    for (const fs::path& d : {src(), dst(), env.userTempDir}) fs::create_directories(d);
    TSystemDef& def = systemDef();
    // An empty host and connect mode 0 select local access, without a server.
    def.hostName.clear();
    def.connectMode = 0;
    def.dbUser = QString::fromLatin1(fbtest::kUser);
    def.dbPassword = QString::fromLatin1(kSecret);
    resetFatalDatabaseErrorForTests();
  }
  void TearDown() override {
    // The hook belongs to the class, not to one thread object, and the tests' hooks refer to their
    // local variables. It must be gone before those are used by a later rebuild.
    backuprestore::TBackupRestoreThread::setStageHookForTests(nullptr);
    // The data module goes while the settings it worked with are still in place.
    dm_.reset();
    environment() = savedEnv_;
    systemDef() = savedDef_;
  }
  TDM& dm() {
    // Created on first use, so that it comes into being after SetUp has filled the global
    // settings. Tests that call only the free functions never create one.
    if (!dm_) dm_ = std::make_unique<TDM>();
    return *dm_;
  }
  fs::path src() const { return root_.path() / "src"; }
  fs::path dst() const { return root_.path() / "dst"; }
  fs::path makeSource(const std::string& name) {
    const fs::path p = src() / name;
    fbtest::createDatabaseFile(p, kSchema);
    return p;
  }
  backuprestore::Login login() const { return {fbtest::kUser, kSecret}; }

  TempDir root_{"backuprestore"};
  // Declared before scoped_, which holds its address: members are destroyed in reverse order, so
  // the prompt outlives its registration.
  ScriptedPrompt prompt_;
  ScopedUserPrompt scoped_{&prompt_};
  std::unique_ptr<TDM> dm_;

 private:
  TEnvironment savedEnv_;
  TSystemDef savedDef_;
};

struct RoundTrip {
  const char* label;
  bool gbak;
  const char* file;
  const char* operatorsAfter;  // OPINF rows in the restored database
};

TEST_F(BackupRestoreTest, RoundTripsKeepTheDataAndClearOperatorsOfACompanyDatabaseOnly) {
  const RoundTrip cases[] = {
      {"services, company database", false, "qzacc.fdb", "0"},
      {"services, system database", false, "qzdef.fdb", "2"},
      {"gbak, company database", true, "QZACC.FDB", "0"},  // the name compared without case
      {"gbak, system database", true, "qzdef.fdb", "2"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.label);
    // The source is built afresh for each case under the case's own file name, since that name is
    // what the operator rule looks at.
    const fs::path source = makeSource(c.file);
    const fs::path backup = root_.path() / "work" / "copy.fbk";
    const fs::path target = dst() / c.file;
    if (c.gbak) {
      // An empty host makes the data module run the external gbak tool here; the other branch asks
      // the services manager for the same work.
      ASSERT_TRUE(dm().GbakBackup(QString(), backup, source.string()));
      ASSERT_TRUE(dm().GbakRestore(QString(), true, backup, target.string()));
    } else {
      // Through the temporary file in the database's folder, moved when complete.
      ASSERT_TRUE(
          dm().BackupFDB(TServiceProtocol::Local, QString(), false, backup, source.string()));
      EXPECT_FALSE(fs::exists(src() / "qzacc.fb_"));
      ASSERT_TRUE(
          dm().RestoreFDB(TServiceProtocol::Local, QString(), true, backup, target.string()));
    }
    // The text after << is evaluated only if the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(prompt_.shown.empty()) << prompt_.shown.front().text.toStdString();
    EXPECT_EQ(figures(target), figures(source));
    // Both databases start with two operators; after the restore the company database has 0 and
    // the system database still 2.
    EXPECT_EQ(scalar(target, "SELECT COUNT(*) || '' FROM OPINF"), c.operatorsAfter);
    // The entries are removed in the restored copy, never in the database that was backed up.
    EXPECT_EQ(scalar(source, "SELECT COUNT(*) || '' FROM OPINF"), "2");
    // Kept indexes stay active.
    EXPECT_EQ(scalar(target,
                     "SELECT COALESCE(RDB$INDEX_INACTIVE, 0) || '' FROM RDB$INDICES "
                     "WHERE RDB$INDEX_NAME = 'JOURNAL_KCODE'"),
              "0");
    // The target has to go before the next case, because a restore onto an existing database is
    // refused.
    fs::remove(source);
    fs::remove(target);
    fs::remove(backup);
  }
}

TEST_F(BackupRestoreTest, TheHostOfThisComputerGoesThroughTheServices) {
  // "127.0.0.1" is this computer: no tool is started (a tool that cannot exist would fail).
  ::setenv("KALDEO_GBAK", "/nonexistent/gbak", 1);
  const fs::path source = makeSource("qzacc.fdb");
  const fs::path backup = dst() / "copy.fbk";
  EXPECT_TRUE(dm().GbakBackup(QStringLiteral("127.0.0.1"), backup, source.string()));
  EXPECT_TRUE(
      dm().GbakRestore(QStringLiteral("127.0.0.1"), true, backup, (dst() / "qzacc.fdb").string()));
  // With an empty host the tool is started after all and fails. This shows that the variable
  // really is in effect, so the two successes before it cannot have come from gbak.
  EXPECT_FALSE(dm().GbakBackup(QString(), dst() / "other.fbk", source.string()));
  ::unsetenv("KALDEO_GBAK");
  // One message for three calls: the two that went through the services reported nothing.
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_TRUE(
      prompt_.shown[0].text.contains(u"バックアップツール(gbak.exe)が起動出来ませんでした。"))
      << prompt_.shown[0].text.toStdString();
  EXPECT_EQ(figures(dst() / "qzacc.fdb"), figures(source));
}

TEST_F(BackupRestoreTest, GbakNeverSeesThePasswordOnItsCommandLine) {
  // The tool is a recorder that keeps the arguments and the environment it was given, then
  // becomes the real gbak with both unchanged. Reading the child's /proc entries instead
  // raced the child: a small database is backed up before the parent can look.
  const fs::path seen = root_.path() / "seen";
  fs::create_directories(seen);
  const fs::path recorder = root_.path() / "gbak-recorder";
  {
    // The inner block closes the stream before the script is run; Linux refuses to execute a file
    // that is still open for writing. Within the script $$ is the shell's process id, which gives
    // the two files of one call the same number and keeps different calls apart.
    std::ofstream out(recorder, std::ios::binary);
    out << "#!/bin/sh\n"
        << "printf '%s\\0' \"$@\" > '" << seen.string() << "'/args.$$\n"
        << "env > '" << seen.string() << "'/env.$$\n"
        << "exec gbak \"$@\"\n";
  }
  // The new file is not executable by itself, and the tool is started as a program.
  fs::permissions(recorder, fs::perms::owner_all);
  const fs::path source = makeSource("qzacc.fdb");
  const fs::path backup = dst() / "copy.fbk";
  backuprestore::GbakOptions o;
  // Names the tool for these calls directly, where the test above does it through KALDEO_GBAK.
  o.tool = recorder;
  backuprestore::gbakBackup({}, login(), source.string(), backup.string(), o);
  backuprestore::gbakRestore({}, login(), true, backup.string(), (dst() / "qzacc.fdb").string(), o);
  EXPECT_EQ(figures(dst() / "qzacc.fdb"), figures(source));

  std::vector<std::pair<std::string, std::string>> calls;  // arguments, environment
  for (const auto& e : fs::directory_iterator(seen)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("args.", 0) != 0) continue;
    // The part after "args." is the process id, so args.123 is paired with env.123 of the same
    // call.
    calls.emplace_back(slurp(e.path()), slurp(seen / ("env." + name.substr(5))));
  }
  // Exactly one backup and one restore were started; without this check the loop below could pass
  // on an empty list.
  ASSERT_EQ(calls.size(), 2u);
  const fs::path target = dst() / "qzacc.fdb";
  const auto naming = [&](const fs::path& p) {
    return std::count_if(calls.begin(), calls.end(), [&](const auto& c) {
      // Each recorded argument ends with a NUL. Searching for the path together with it finds the
      // path only at the end of an argument, not as the beginning of a longer name.
      return c.first.find(p.string() + '\0') != std::string::npos;
    });
  };
  EXPECT_EQ(naming(source), 1) << "the backup names its database";
  EXPECT_EQ(naming(target), 1) << "the restore names its target";
  for (const auto& [args, env] : calls) {
    EXPECT_EQ(args.find(kSecret), std::string::npos) << "password on the command line";
    // The counterpart of the check above: the password did reach the tool, through its
    // environment. Otherwise its absence from the arguments would prove little.
    EXPECT_NE(env.find(std::string("ISC_PASSWORD=") + kSecret), std::string::npos);
  }
}

TEST_F(BackupRestoreTest, GbakFailuresAreReportedNotTakenForSuccess) {
  const fs::path source = makeSource("qzacc.fdb");
  // A missing backup file: nothing is started, nothing created.
  EXPECT_FALSE(
      dm().GbakRestore(QString(), true, dst() / "missing.fbk", (dst() / "qzacc.fdb").string()));
  EXPECT_FALSE(fs::exists(dst() / "qzacc.fdb"));
  // A database that is not there: the tool's own error comes back with its log.
  EXPECT_FALSE(dm().GbakBackup(QString(), dst() / "x.fbk", (src() / "nothere.fdb").string()));
  // Restoring onto an existing database is refused, and the database stays as it was.
  ASSERT_TRUE(dm().GbakBackup(QString(), dst() / "ok.fbk", source.string()));
  // Taken after the successful backup, so that only the refused restore lies between the two
  // readings.
  const std::string before = figures(source);
  EXPECT_FALSE(dm().GbakRestore(QString(), true, dst() / "ok.fbk", source.string()));
  EXPECT_EQ(figures(source), before);
  // One message for each of the three failed calls, in the order of the calls; the successful
  // backup between them adds none. The indexes below rely on this.
  ASSERT_EQ(prompt_.shown.size(), 3u);
  EXPECT_TRUE(prompt_.shown[0].text.startsWith(u"データベースのリストアに失敗しました。"));
  EXPECT_TRUE(prompt_.shown[0].text.contains(u"バックアップファイルが見つかりません。"));
  EXPECT_TRUE(prompt_.shown[1].text.startsWith(u"データベースのバックアップに失敗しました。"));
  EXPECT_TRUE(prompt_.shown[1].text.contains(u"バックアップ中にエラーが発生しました。"));
  EXPECT_TRUE(prompt_.shown[1].text.contains(u"nothere.fdb"))
      << prompt_.shown[1].text.toStdString();
  EXPECT_TRUE(prompt_.shown[2].text.contains(u"レストア中にエラーが発生しました。"));
  // The messages include the tool's own output, so each is searched for the password too.
  for (const auto& r : prompt_.shown) EXPECT_FALSE(r.text.contains(QString::fromLatin1(kSecret)));
}

// Waits for the worker to end before reading the outcome. Callers can therefore also read what
// their stage hook recorded without further locking.
backuprestore::RebuildOutcome runRebuild(const backuprestore::RebuildRequest& req) {
  backuprestore::TBackupRestoreThread t(req);
  t.start();
  t.wait();
  return t.outcome();
}

// Compares folders as sets of names, so a forgotten working file shows up whatever it is called.
std::set<std::string> folderContents(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

struct RebuildCase {
  const char* label;
  bool gbak;
  int operation;  // 3 in place, 2 into dst()/qzacc.fdb
};

// A rebuild backs the database up, restores the backup into a new file, compares the two and only
// then puts the new file in place. The cases run this with both tools, and once with a separate
// target.
TEST_F(BackupRestoreTest, RebuildReplacesTheDatabaseWithAVerifiedCopy) {
  const RebuildCase cases[] = {
      {"services, in place", false, 3},
      {"gbak, in place", true, 3},
      {"services, into another folder", false, 2},
  };
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = makeSource("qzacc.fdb");
    const fs::path result = c.operation == 3 ? source : dst() / "qzacc.fdb";
    const std::string figuresBefore = figures(source);
    const QByteArray hashBefore = sha256(source);
    backuprestore::RebuildRequest req;
    req.login = login();
    req.source = source;
    req.operation = c.operation;
    // Set in every case, but operation 3 has to ignore it: dst() is expected to be empty after an
    // in-place rebuild.
    req.target = dst() / "qzacc.fdb";
    req.useGbak = c.gbak;
    std::vector<RebuildStage> stages;
    // The hook takes the list by reference; the next case replaces the hook before running its own
    // rebuild.
    backuprestore::TBackupRestoreThread::setStageHookForTests(
        [&](RebuildStage s, const backuprestore::RebuildPaths&) { stages.push_back(s); });
    const auto out = runRebuild(req);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    // Each stage is announced once and in this order. The check comes before the swap, so an
    // unverified copy never takes the place of the original.
    EXPECT_EQ(stages, (std::vector<RebuildStage>{RebuildStage::Backup, RebuildStage::Restore,
                                                 RebuildStage::Check, RebuildStage::Swap}));
    // In place: really a new file; into another folder: the source as it was.
    EXPECT_EQ(sha256(source) == hashBefore, c.operation == 2);
    EXPECT_EQ(figures(result), figuresBefore);
    // The rebuilt company database passes through a restore, so its operator entries are gone here
    // as well.
    EXPECT_EQ(scalar(result, "SELECT COUNT(*) || '' FROM OPINF"), "0");
    EXPECT_EQ(scalar(result,
                     "SELECT COALESCE(RDB$INDEX_INACTIVE, 0) || '' FROM RDB$INDICES "
                     "WHERE RDB$INDEX_NAME = 'JOURNAL_KCODE'"),
              "0");
    // Nothing left over.
    EXPECT_EQ(folderContents(src()), std::set<std::string>{"qzacc.fdb"});
    EXPECT_EQ(folderContents(dst()),
              c.operation == 2 ? std::set<std::string>{"qzacc.fdb"} : std::set<std::string>{});
    fs::remove(source);
    fs::remove(dst() / "qzacc.fdb");
  }
}

// A group-owned 0660 data set stays so through a rebuild, and the copies of the books made
// on the way (byte copy, backup) are private while they exist.
TEST_F(BackupRestoreTest, RebuildKeepsModeOwnerAndGroupAndItsCopiesArePrivate) {
  const fs::path source = makeSource("qzacc.fdb");
  // Giving a file to another user needs root, so this assertion stops the test when it runs
  // without those rights. Owner, group and mode all differ from what a newly created file would
  // have.
  ASSERT_EQ(::chown(source.c_str(), 65534, 100), 0);
  ASSERT_EQ(::chmod(source.c_str(), 0660), 0);
  // No operation is set, and the result is looked for in the source itself: by default a rebuild
  // works in place.
  backuprestore::RebuildRequest req;
  req.login = login();
  req.source = source;
  std::map<std::string, unsigned> modesAtCheck;
  backuprestore::TBackupRestoreThread::setStageHookForTests(
      [&](RebuildStage s, const backuprestore::RebuildPaths& p) {
        // At this stage the byte copy, the backup and the restored file all exist, and the swap
        // has not yet moved any of them.
        if (s != RebuildStage::Check) return;
        for (const fs::path& f : {p.copy, p.backup, p.restored}) {
          struct stat st {};
          // The mask drops the file type and leaves only the permission bits. A file that is not
          // there gets no entry, so the comparison below would fail for it.
          if (::stat(f.c_str(), &st) == 0) modesAtCheck[f.filename().string()] = st.st_mode & 0777;
        }
      });
  const auto out = runRebuild(req);
  backuprestore::TBackupRestoreThread::setStageHookForTests({});
  ASSERT_TRUE(out.ok) << out.error.toStdString();
  // The restored file has the original's 0660 already before the swap, so the database never
  // appears under its real name with other rights. The two intermediate copies are for their owner
  // alone.
  EXPECT_EQ(modesAtCheck, (std::map<std::string, unsigned>{{"qzacc.fdb.rebuild.fbk", 0600},
                                                           {"qzacc.fdb.rebuild.new", 0660},
                                                           {"qzacc.fdb.rebuild.src", 0600}}));
  struct stat st {};
  // Looks at the file now lying under the original name, which is the rebuilt one.
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 100u);
  fs::remove(source);
}

// A rebuild stopped between the two renames of its swap: the original lies aside and there
// is no database. Opening the data set, or the next rebuild, puts it back.
TEST_F(BackupRestoreTest, AnOriginalLeftAsideByAStoppedSwapIsPutBack) {
  const fs::path source = makeSource("qzacc.fdb");
  const std::string figuresBefore = figures(source);
  // This must be the name the swap itself gives to the original, because the recovery looks for
  // exactly that file.
  const fs::path aside = source.string() + ".rebuild.old";
  fs::rename(source, aside);
  QString message;
  // Returns true only if it moved something back, and then fills the message for the user.
  EXPECT_TRUE(backuprestore::RecoverInterruptedSwap(source, &message));
  EXPECT_TRUE(message.contains(QStringLiteral("元に戻しました"))) << message.toStdString();
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(aside));
  // With the database there, nothing happens.
  message.clear();
  EXPECT_FALSE(backuprestore::RecoverInterruptedSwap(source, &message));
  EXPECT_TRUE(message.isEmpty());

  // The same situation again, this time left to the rebuild: it has to bring the original back
  // before it can begin its own work.
  fs::rename(source, aside);
  backuprestore::RebuildRequest req;
  req.login = login();
  req.source = source;
  const auto out = runRebuild(req);
  ASSERT_TRUE(out.ok) << out.error.toStdString();
  EXPECT_EQ(figures(source), figuresBefore);
  EXPECT_EQ(folderContents(src()), std::set<std::string>{"qzacc.fdb"});
  fs::remove(source);
}

// One way to make a rebuild fail. The fault runs in the stage hook when its stage is announced,
// before that stage does its work, so the rebuild should fail at that very stage.
struct Injection {
  const char* label;
  RebuildStage at;
  std::function<void(const backuprestore::RebuildPaths&)> fault;
  const char* leftOver;  // a file the fault itself put there, or nullptr
};

TEST_F(BackupRestoreTest, RebuildThatFailsLeavesTheOriginalUntouched) {
  const Injection cases[] = {
      {"restore cannot create its file", RebuildStage::Restore,
       [](const backuprestore::RebuildPaths& p) {
         // A folder with something in it occupies the name. No file can be created there, and an
         // ordinary delete does not remove it, which is why it is expected to remain afterwards.
         fs::create_directories(p.restored / "occupied");
       },
       "qzacc.fdb.rebuild.new"},
      {"backup file cut short before the restore", RebuildStage::Restore,
       [](const backuprestore::RebuildPaths& p) {
         // Half a backup file still exists and can be opened, so the restore has to notice the
         // damage while reading.
         fs::resize_file(p.backup, fs::file_size(p.backup) / 2);
       },
       nullptr},
      {"restored copy differs from the original", RebuildStage::Check,
       [](const backuprestore::RebuildPaths& p) {
         // The restored file is a valid database with one row fewer: the count falls to 4999 and
         // the amounts by 8.75. Only a comparison with the original can find this.
         fbtest::executeScriptOn(p.restored, "DELETE FROM JOURNAL WHERE ID = 7;");
       },
       nullptr},
      {"original cannot be set aside", RebuildStage::Swap,
       [](const backuprestore::RebuildPaths& p) {
         // The name meant for the original is occupied, so the first rename of the swap fails
         // while the original is still in its place.
         fs::create_directories(p.setAside / "occupied");
       },
       "qzacc.fdb.rebuild.old"},
  };
  for (const Injection& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path source = makeSource("qzacc.fdb");
    const QByteArray hashBefore = sha256(source);
    backuprestore::TBackupRestoreThread::setStageHookForTests(
        [&](RebuildStage s, const backuprestore::RebuildPaths& p) {
          if (s == c.at) c.fault(p);
        });
    backuprestore::RebuildRequest req;
    req.login = login();
    req.source = source;
    const auto out = runRebuild(req);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failedAt, c.at);
    EXPECT_TRUE(out.originalKept);
    EXPECT_FALSE(out.error.isEmpty());
    // Compared before the query on the operators below, since opening the database could itself
    // change the file.
    EXPECT_EQ(sha256(source), hashBefore);
    std::set<std::string> expected{"qzacc.fdb"};
    if (c.leftOver) expected.insert(c.leftOver);
    // The rebuild must have cleared away its own files even though it failed; only what the fault
    // put there may remain.
    EXPECT_EQ(folderContents(src()), expected);
    EXPECT_EQ(scalar(source, "SELECT COUNT(*) || '' FROM OPINF"), "2");
    // Deletes the whole folder because a fault may have left a folder that is not empty.
    fs::remove_all(src());
    fs::create_directories(src());
  }
}

TEST_F(BackupRestoreTest, RebuildRefusesADatabaseAnotherProgramHasOpen) {
  const fs::path source = makeSource("qzacc.fdb");
  // Checked before the holder exists, so the true below can only come from the other process.
  EXPECT_FALSE(backuprestore::databaseFileInUse(source));
  // Keeps the database open until the end of the test, and so during the whole rebuild.
  fbtest::HeldByOtherProcess holder(source);
  EXPECT_TRUE(backuprestore::databaseFileInUse(source));
  const QByteArray hashBefore = sha256(source);
  backuprestore::RebuildRequest req;
  req.login = login();
  req.source = source;
  const auto out = runRebuild(req);
  EXPECT_FALSE(out.ok);
  // None means that it was refused before the first stage, so no copy was ever begun.
  EXPECT_EQ(out.failedAt, RebuildStage::None);
  EXPECT_TRUE(out.error.contains(u"他のユーザーがデータに接続中です。")) << out.error.toStdString();
  EXPECT_EQ(sha256(source), hashBefore);
  EXPECT_EQ(folderContents(src()), std::set<std::string>{"qzacc.fdb"});
}

TEST_F(BackupRestoreTest, RebuildNeverOverwritesAnOriginalLeftAsideByAnEarlierRun) {
  const fs::path source = makeSource("qzacc.fdb");
  const fs::path aside = src() / "qzacc.fdb.rebuild.old";
  // Here both the database and the file set aside exist. Nothing can be put back as after a
  // stopped swap, and which of the two is the right one is not for the rebuild to decide.
  fs::copy_file(source, aside);
  const QByteArray hashAside = sha256(aside);
  backuprestore::RebuildRequest req;
  req.login = login();
  req.source = source;
  const auto out = runRebuild(req);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.failedAt, RebuildStage::None);
  EXPECT_TRUE(out.error.contains(u"前回の再構築で退避したデータベースが残っています。"));
  // The older file may be the only good copy of the books, so it must keep every byte.
  EXPECT_EQ(sha256(aside), hashAside);
}

// ------------------------------------------------------------------ through a server

// The test server runs with the project's UDR plugin, which gives the system database its
// file procedures.
using testserver::TestServer;

// The path is turned into a database name on the server, so it is the server that creates the
// file. It needs write access to the folder.
void createOnServer(const TestServer& srv, const fs::path& file, std::string_view ddl) {
  fb::Database db;
  db.setDatabaseName(srv.dbName(file));
  db.params() = fb::connectionParams(srv.user, srv.password);
  db.createDatabase();
  fb::executeScript(db, ddl);
  db.disconnect();
}

// Like figures(), with the number of operators added as a last part: the company database starts
// as .../89920/2. Callers split at the last slash to compare books and operators separately. The
// query always yields one row, so the end of data is not tested.
std::string figuresOnServer(const TestServer& srv, const fs::path& file) {
  fb::Database db;
  db.setDatabaseName(srv.dbName(file));
  db.params() = fb::connectionParams(srv.user, srv.password);
  db.connect();
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Query q(tr);
  q.setSql(
      "SELECT COUNT(*) || '/' || SUM(AMOUNT) || '/' || SUM(KCODE) || '/' || "
      "(SELECT COUNT(*) FROM OPINF) FROM JOURNAL");
  q.execQuery();
  const std::string v = q.field(0).asString();
  q.close();
  tr.commit();
  db.disconnect();
  return v;
}

// The system database needs this procedure because a client has no access to the server's files of
// its own; the rebuild has them handled through it.
const char* kServerSystemSchema = R"(
SET TERM ^ ;
CREATE PROCEDURE FILEOPERATION (MODE VARCHAR(10) CHARACTER SET NONE,
                                FILEPATH1 VARCHAR(255) CHARACTER SET UTF8,
                                FILEPATH2 VARCHAR(255) CHARACTER SET UTF8)
  RETURNS (WBOOL INTEGER)
  EXTERNAL NAME 'kaldeo_udr!file_operation' ENGINE UDR^
SET TERM ; ^
)";

// Client/server mode: every step runs on the server (its services, its file procedures), and
// a failed restore there leaves the data set's file as it was.
TEST(BackupRestoreServerTest, RebuildOnTheServerKeepsTheDataOrLeavesTheOriginal) {
  fbtest::prepareFirebird();
  const auto srv = testserver::runningTestServer();
  if (!srv) {
    // A run that is supposed to have a server must fail without one; otherwise the test is merely
    // skipped and a broken setup would go unnoticed.
    if (testserver::serverRequired()) FAIL() << "the test run started a server, but it is gone";
    GTEST_SKIP() << "no test server (scripts/sandbox.sh --server)";
  }
  // The process id keeps test runs that share one server folder apart.
  const fs::path dir = srv->dbDir / ("rebuild-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) {
    if (testserver::serverRequired())
      FAIL() << "the test server's database folder: " << ec.message();
    GTEST_SKIP() << "the test server's database folder is not writable here";
  }
  fs::permissions(dir, fs::perms::all);  // the server runs as the user firebird
  // This test does not use the fixture, so it has to save and restore the global settings itself.
  const TEnvironment savedEnv = environment();
  environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
  createOnServer(*srv, dir / "qzdef.fdb", kServerSystemSchema);
  createOnServer(*srv, dir / "qzacc.fdb", kSchema);
  const std::string before = figuresOnServer(*srv, dir / "qzacc.fdb");
  // Both operators are there at the start, so the "/0" at the end is a real change.
  EXPECT_EQ(before.substr(before.rfind('/')), "/2");

  backuprestore::RebuildRequest req;
  req.connectMode = 1;
  req.host = QString::fromStdString(srv->clientHost());
  req.login = {srv->user, srv->password};
  req.source = dir / "qzacc.fdb";
  // The rebuild reaches the file procedures through this database, so it must exist on the server
  // before the rebuild starts.
  req.systemDatabase = srv->dbName(dir / "qzdef.fdb");

  // A restore that cannot create its file.
  backuprestore::TBackupRestoreThread::setStageHookForTests(
      [&](RebuildStage s, const backuprestore::RebuildPaths& p) {
        if (s == RebuildStage::Restore) fs::create_directories(p.restored / "occupied");
      });
  const QByteArray hashBefore = sha256(dir / "qzacc.fdb");
  auto out = runRebuild(req);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.failedAt, RebuildStage::Restore);
  EXPECT_TRUE(out.serverError) << out.error.toStdString();
  EXPECT_EQ(sha256(dir / "qzacc.fdb"), hashBefore);
  // The occupying folder must go, or the second run would fail on it too.
  fs::remove_all(dir / "qzacc.fdb.rebuild.new");

  backuprestore::TBackupRestoreThread::setStageHookForTests(nullptr);
  // The same request again: a failed rebuild leaves nothing behind that prevents the next one.
  out = runRebuild(req);
  ASSERT_TRUE(out.ok) << out.error.toStdString();
  const std::string after = figuresOnServer(*srv, dir / "qzacc.fdb");
  // The operators are cut off before the comparison, because the rebuild is expected to clear them
  // while the books stay equal.
  EXPECT_EQ(after.substr(0, after.rfind('/')), before.substr(0, before.rfind('/')));
  EXPECT_EQ(after.substr(after.rfind('/')), "/0");  // OPINF emptied
  EXPECT_EQ(folderContents(dir), (std::set<std::string>{"qzacc.fdb", "qzdef.fdb"}));

  // gbak over TCP/IP: the server checks the password, which reaches the tool only through
  // its environment.
  backuprestore::gbakBackup(srv->clientHost(), req.login, (dir / "qzacc.fdb").string(),
                            (dir / "g.fbk").string());
  backuprestore::gbakRestore(srv->clientHost(), req.login, true, (dir / "g.fbk").string(),
                             (dir / "g.fdb").string());
  // Compared with the state after the rebuild, whose operators were already gone, so the whole
  // text must match.
  EXPECT_EQ(figuresOnServer(*srv, dir / "g.fdb"), after);
  backuprestore::Login wrong = req.login;
  // A wrong password can only be tried against a server, since the embedded engine does not check
  // it.
  wrong.password += "x";
  EXPECT_THROW(backuprestore::gbakBackup(srv->clientHost(), wrong, (dir / "qzacc.fdb").string(),
                                         (dir / "h.fbk").string()),
               std::runtime_error);
  environment() = savedEnv;
  fs::remove_all(dir, ec);
}

}  // namespace
