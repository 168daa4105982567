// The procedures of a system database built from schema/: logon, data list numbering and
// the server-side file routines, through the embedded engine and through a running server.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "SchemaTestSupport.h"
#include "TempDir.h"
#include "builder/SchemaBuilder.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

namespace fs = std::filesystem;
using schematest::sj;

namespace {

// The row LOGONUSERTEST answers with. As the cases below show, num is 0 for a logon, 1 for a logon
// over an entry left by the same computer, -1 for a wrong operator or password and -3 for an
// operator logged on elsewhere. With -1 and -3 the other two stay 0.
struct Logon {
  int num = 0, logincode = 0, joblevel = 0;
};

// Each helper opens a transaction of its own and commits it before returning, so what one call
// writes is there for the next call and for statements a test runs itself on db. A call that
// throws leaves before its commit.
class SystemDb {
 public:
  // The database has to be created before it can be opened, and both steps take the same login.
  // The embedded tests leave the login at its default; the server tests pass the server's user and
  // password.
  explicit SystemDb(const std::string& name, const schema::DbLogin& login = {}) {
    schema::createSystemDatabase(name, login);
    schema::openDatabase(db, name, login);
  }

  void exec(const std::string& sql) {
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement s(tr);
    s.setSql(sql);
    s.execQuery();
    tr.commit();
  }

  // PW_HASH runs inside the INSERT, so the stored form is made by the database itself. The group
  // is 10000, the same one logon() passes; with another group the two would not meet.
  void addOperator(int opcode, const std::string& password, int joblevel) {
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement s(tr);
    s.setSql(
        "INSERT INTO OPERATOR (GROUPID, OPCODE, OPNAME, PASSHASH, JOBLEVEL) "
        "VALUES (10000, :OPCODE, :OPNAME, PW_HASH(:PW), :JOBLEVEL)");
    s.paramByName("OPCODE").setInteger(opcode);
    s.paramByName("OPNAME").setString(sj("経理 花子"));
    s.paramByName("PW").setString(password);
    s.paramByName("JOBLEVEL").setInteger(joblevel);
    s.execQuery();
    tr.commit();
  }

  // A successful call also writes to LOGONUSERLIST, and the commit keeps that entry, so the answer
  // depends on the logons before it. The three numbers are copied out before the query is closed.
  Logon logon(const std::string& pc, int opcode, const std::string& password) {
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql(
        "SELECT NUM,LOGINCODE,JOBLEVEL FROM "
        "LOGONUSERTEST(:PCNAME,:GROUPID,:OPCODE,:APPVERSION,:PASWORD)");
    q.paramByName("PCNAME").setString(pc);
    q.paramByName("GROUPID").setInteger(10000);
    q.paramByName("OPCODE").setInteger(opcode);
    q.paramByName("APPVERSION").setInteger(2);
    q.paramByName("PASWORD").setString(password);
    q.execQuery();
    Logon r{q.fieldByName("NUM").asInteger(), q.fieldByName("LOGINCODE").asInteger(),
            q.fieldByName("JOBLEVEL").asInteger()};
    q.close();
    tr.commit();
    return r;
  }

  int fileOperation(const std::string& mode, const std::string& p1, const std::string& p2) {
    return one("SELECT WBOOL FROM FILEOPERATION(:MODE,:FILEPATH1,:FILEPATH2)", mode, p1, p2);
  }
  int directoryTest(const std::string& mode, const std::string& p1) {
    return one("SELECT WBOOL FROM DIRECTORYTEST(:MODE,:FILEPATH1)", mode, p1, {});
  }
  std::string shortName(const std::string& p) {
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT SHORTNAME FROM LONGTOSHORTFILENAME(:LONGNAME)");
    q.paramByName("LONGNAME").setString(p);
    q.execQuery();
    std::string r = q.field(0).asString();
    q.close();
    tr.commit();
    return r;
  }

  fb::Database db;

 private:
  // Shared by fileOperation and directoryTest, whose procedures both answer in WBOOL. A refused
  // path or mode comes as an FbError out of the query, not as a 0.
  int one(const std::string& sql, const std::string& mode, const std::string& p1,
          const std::string& p2) {
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql(sql);
    q.paramByName("MODE").setString(mode);
    q.paramByName("FILEPATH1").setString(p1);
    // DIRECTORYTEST has no second path in its SQL, so p2 is bound only where the statement names
    // it; directoryTest's empty p2 is dropped here.
    if (q.findParam("FILEPATH2")) q.paramByName("FILEPATH2").setString(p2);
    q.execQuery();
    const int r = q.fieldByName("WBOOL").asInteger();
    q.close();
    tr.commit();
    return r;
  }
};

// googletest builds a new fixture object for each test, so each gets its own folder and can use
// the same file name qzdef.fdb. prepareEngine is called every time but does its work once per
// process.
class SystemProcedures : public ::testing::Test {
 protected:
  void SetUp() override { schematest::prepareEngine(); }
  TempDir dir_{"sysdb"};
};

TEST_F(SystemProcedures, LogonAnswers) {
  SystemDb sys((dir_ / "qzdef.fdb").string());
  sys.addOperator(10, "kanri", 9);
  sys.addOperator(11, sj("経理ぱす"), 1);

  struct Case {
    const char* what;
    const char* pc;
    int opcode;
    std::string password;
    int num, logincode, joblevel;
  };
  // The order matters, as the rows share one logged-on list. Row four enters operator 10 for PC-A;
  // from PC-B the right password then gives -3, but a wrong one still gives -1, so the password is
  // judged first. "pc-a" counts as PC-A and gives 1. Operator 11 has no entry yet, so PC-B gets 0.
  const std::vector<Case> cases = {
      {"wrong password", "PC-A", 10, "KANRI", -1, 0, 0},
      {"unknown operator", "PC-A", 12, "kanri", -1, 0, 0},
      {"empty password", "PC-A", 10, "", -1, 0, 0},
      {"administrator", "PC-A", 10, "kanri", 0, 10, 9},
      {"same operator on another computer", "PC-B", 10, "kanri", -3, 0, 0},
      {"wrong password while logged on elsewhere", "PC-B", 10, "x", -1, 0, 0},
      {"entry left by a crashed program on the same computer", "pc-a", 10, "kanri", 1, 10, 9},
      {"Japanese password", "PC-B", 11, sj("経理ぱす"), 0, 11, 1},
  };
  for (const Case& c : cases) {
    const Logon r = sys.logon(c.pc, c.opcode, c.password);
    EXPECT_EQ(r.num, c.num) << c.what;
    EXPECT_EQ(r.logincode, c.logincode) << c.what;
    EXPECT_EQ(r.joblevel, c.joblevel) << c.what;
  }

  // One entry per logged-on operator, under the full operator code; the hash is no clear text.
  fb::Transaction tr(sys.db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement q(tr);
  q.setSql("SELECT OPCODE, COUNT(*) FROM LOGONUSERLIST GROUP BY OPCODE ORDER BY OPCODE");
  q.execQuery();
  ASSERT_FALSE(q.eof());
  // The list does not hold the short code 10 from OPERATOR: 10000 * 10000 + 10 = 100000010, the
  // group followed by the operator code in four digits.
  EXPECT_EQ(q.field(0).asInteger(), 100000010);
  // Operator 10 logged on twice, as PC-A and as pc-a, yet has one row: the second logon took over
  // the entry instead of adding another.
  EXPECT_EQ(q.field(1).asInteger(), 1);
  q.next();
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.field(0).asInteger(), 100000011);
  q.close();
  q.setSql("SELECT PASSHASH FROM OPERATOR WHERE OPCODE = 10");
  q.execQuery();
  const std::string hash = q.field(0).asString();
  // rfind with start position 0 can match only at the very beginning, so this tests for a prefix.
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_EQ(hash.find("kanri"), std::string::npos);
  q.close();
  tr.commit();

  // Logging off (the program deletes its entry) lets another computer log on.
  sys.exec("DELETE FROM LOGONUSERLIST WHERE OPCODE=100000010");
  // The same call answered -3 in the table above; only the deleted entry makes the difference.
  EXPECT_EQ(sys.logon("PC-B", 10, "kanri").num, 0);
}

// The check of a stored password derives the same bytes as OpenSSL's own PBKDF2, for every
// shape the stored form allows: an empty password, one of exactly a hash block, a longer one
// (hashed into the key), one round and many, and results longer than one digest.
TEST_F(SystemProcedures, PasswordCheckDerivesTheStandardBytes) {
  SystemDb sys((dir_ / "qzdef.fdb").string());
  // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes give 4 * (18 / 3) = 24.
  // The extra 1 is room for the NUL that EVP_EncodeBlock also writes; its return value leaves the
  // NUL out, so the resize cuts it off.
  const auto b64 = [](const std::vector<unsigned char>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
  };
  // RDB$DATABASE has exactly one row, so the function is evaluated once and gives one answer.
  const auto verify = [&](const std::string& password, const std::string& stored) {
    fb::Transaction tr(sys.db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT PW_VERIFY(:PW, :STORED) FROM RDB$DATABASE");
    q.paramByName("PW").setString(password);
    q.paramByName("STORED").setString(stored);
    q.execQuery();
    const int r = q.field(0).asInteger();
    q.close();
    tr.commit();
    return r;
  };
  struct Case {
    std::string password;
    std::size_t saltBytes;
    int rounds;
    std::size_t hashBytes;
  };
  // SHA-256 has 64-byte blocks and 32-byte digests: a 65-byte password is the shortest that is
  // hashed into the key, and 33 bytes of output need one byte of a second digest. Hashes of 32, 33
  // and 64 bytes also end in one, no and two Base64 padding characters.
  const std::vector<Case> cases = {
      {"kanri", 16, 60000, 32},
      {"", 16, 1, 32},
      {std::string(64, 'k'), 16, 2, 32},
      {std::string(65, 'k'), 16, 3, 33},
      {std::string(200, 'p'), 4, 1000, 64},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> salt(c.saltBytes), hash(c.hashBytes);
    // A fixed pattern keeps failures repeatable. The cast wraps at 256: i = 7 gives 264, stored as
    // 8.
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<unsigned char>(i * 37 + 5);
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()), salt.data(),
                                static_cast<int>(salt.size()), c.rounds, EVP_sha256(),
                                static_cast<int>(hash.size()), hash.data()),
              1);
    const std::string stored =
        "pbkdf2-sha256$" + std::to_string(c.rounds) + "$" + b64(salt) + "$" + b64(hash);
    const std::string what = std::to_string(c.password.size()) + " bytes, " +
                             std::to_string(c.rounds) + " rounds, " + std::to_string(c.hashBytes) +
                             " bytes out";
    EXPECT_EQ(verify(c.password, stored), 1) << what;
    EXPECT_EQ(verify(c.password + "x", stored), 0) << what;
    // back() on an empty string is undefined, so the empty password gets only the longer variant
    // above. Flipping the lowest bit keeps the length: "kanri" becomes "kanrh". For 65 and 200
    // bytes the changed byte lies past the first 64, so a check that cut the password there would
    // be caught.
    if (!c.password.empty()) {
      std::string other = c.password;
      other.back() = static_cast<char>(other.back() ^ 1);
      EXPECT_EQ(verify(other, stored), 0) << what;
    }
  }
}

TEST_F(SystemProcedures, DataListInsertNumbersFolders) {
  SystemDb sys((dir_ / "qzdef.fdb").string());
  // max is the highest number to reach, not how many to add: after 1 to 3, a max of 5 gives 4 and
  // 5, and a repeat gives nothing.
  auto recs = [&](const std::string& path, int max) {
    fb::Transaction tr(sys.db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT REC FROM SP_DATALIST_INSERT(:REC,:PATH,:MAXCNT)");
    q.paramByName("REC").setInteger(0);
    q.paramByName("PATH").setString(path);
    q.paramByName("MAXCNT").setInteger(max);
    std::vector<int> r;
    // A selectable procedure runs on as its rows are fetched, so the loop reads to the end before
    // the commit.
    for (q.execQuery(); !q.eof(); q.next()) r.push_back(q.field(0).asInteger());
    tr.commit();
    return r;
  };
  EXPECT_EQ(recs("/srv/acc/data/", 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(recs("/srv/acc/data", 5), (std::vector<int>{4, 5}));
  EXPECT_EQ(recs("/srv/acc/data", 5), (std::vector<int>{}));

  fb::Transaction tr(sys.db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement q(tr);
  q.setSql("SELECT REC, PASNAME, GROUPID, ENTTEXT, KISHU FROM DATALIST ORDER BY REC");
  std::vector<std::string> paths;
  for (q.execQuery(); !q.eof(); q.next()) {
    paths.push_back(q.field(1).asString());
    EXPECT_EQ(q.field(2).asInteger(), 10000);
    EXPECT_EQ(q.field(3).asString(), "");
    EXPECT_EQ(q.field(4).asDate().serial(), 0);  // 1899-12-30
  }
  tr.commit();
  // The first call's path ended in a slash and the second's did not, yet both count as one folder:
  // the numbers run on and no path has a double slash.
  EXPECT_EQ(paths, (std::vector<std::string>{"/srv/acc/data/0001", "/srv/acc/data/0002",
                                             "/srv/acc/data/0003", "/srv/acc/data/0004",
                                             "/srv/acc/data/0005"}));
}

TEST_F(SystemProcedures, DataListInsertOfADataPlace) {
  SystemDb sys((dir_ / "qzdef.fdb").string());
  // With REC 3 the numbered folders are looked up in DATALIST_EX under DATAPLACEREC 3, whereas the
  // test above passes REC 0 and reads DATALIST.
  sys.exec("INSERT INTO DATAPLACEMAN (REC, ORDERKBN, NAME, PATH) VALUES (3, 4, 'x', 'y')");
  fb::Transaction tr(sys.db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement q(tr);
  q.setSql("SELECT REC FROM SP_DATALIST_INSERT(:REC,:PATH,:MAXCNT)");
  q.paramByName("REC").setInteger(3);
  q.paramByName("PATH").setString("D:\\acc\\data03");
  q.paramByName("MAXCNT").setInteger(2);
  int n = 0;
  for (q.execQuery(); !q.eof(); q.next()) ++n;
  EXPECT_EQ(n, 2);
  q.setSql("SELECT PASNAME FROM DATALIST_EX WHERE DATAPLACEREC=3 AND REC=2");
  q.execQuery();
  // A Windows path is continued with a backslash, not with the slash used for /srv paths.
  EXPECT_EQ(q.field(0).asString(), "D:\\acc\\data03\\0002");
  q.close();
  tr.commit();
}

// The file routines against a folder; `root` must be writable by whoever runs the engine.
void checkFileRoutines(SystemDb& sys, const fs::path& root) {
  // The braces around the stream below close the file, so its content is on disk before the engine
  // reads it.
  const fs::path src = root / "qzacc.fdb.src";
  { std::ofstream(src) << "data"; }
  const fs::path copy = root / "sub" / "qzacc.copy";
  EXPECT_EQ(sys.fileOperation("FEXIST", src.string(), ""), 1);
  EXPECT_EQ(sys.fileOperation("FEXIST", (root / "missing").string(), ""), 0);
  EXPECT_EQ(sys.fileOperation("FEXIST", root.string(), ""), 0) << "a folder is no file";
  EXPECT_EQ(sys.directoryTest("DEXIST", (root / "sub").string()), 0);
  // "sub" does not exist yet, so MKDIR has to make the parent as well; the copy further down needs
  // it.
  EXPECT_EQ(sys.directoryTest("MKDIR", (root / "sub" / "deeper").string()), 1);
  EXPECT_EQ(sys.directoryTest("DEXIST", (root / "sub").string()), 1);
  EXPECT_EQ(sys.fileOperation("FCOPY", src.string(), copy.string()), 1);
  EXPECT_EQ(sys.fileOperation("FEXIST", copy.string(), ""), 1);
  EXPECT_EQ(sys.fileOperation("FCOPY", (root / "missing").string(), copy.string()), 0);
  EXPECT_EQ(sys.fileOperation("FDEL", copy.string(), ""), 1);
  EXPECT_EQ(sys.fileOperation("FEXIST", copy.string(), ""), 0);
  EXPECT_EQ(sys.fileOperation("FDEL", copy.string(), ""), 0) << "nothing left to delete";
  // The copy is made again so that RMDIR meets a folder holding a file and a subfolder, and must
  // remove the whole tree.
  EXPECT_EQ(sys.fileOperation("FCOPY", src.string(), copy.string()), 1);
  EXPECT_EQ(sys.directoryTest("RMDIR", (root / "sub").string()), 1);
  EXPECT_FALSE(fs::exists(root / "sub"));
  EXPECT_EQ(sys.shortName(src.string()), src.string());

  // Relative paths and ".." are refused with an error, whatever the mode.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"FEXIST", "qzacc.fdb"},
      {"FDEL", "data/0001/qzacc.fdb"},
      {"FEXIST", (root / ".." / "x").string()},
      {"FCOPY", src.string()},  // second path empty
      {"FMOVE", src.string()},
  };
  for (const auto& [mode, path] : refused) {
    EXPECT_THROW(sys.fileOperation(mode, path, mode == "FCOPY" ? "" : path), fb::FbError)
        << mode << " " << path;
  }
  EXPECT_THROW(sys.fileOperation("FCOPY", src.string(), (root / ".." / "y").string()), fb::FbError);
  EXPECT_THROW(sys.directoryTest("MKDIR", "rel/dir"), fb::FbError);
  // Absolute and without "..", yet refused: RMDIR is stricter about folders this near the top than
  // about root / "sub".
  EXPECT_THROW(sys.directoryTest("RMDIR", "/tmp"), fb::FbError);
  EXPECT_THROW(sys.directoryTest("RMDIR", "/"), fb::FbError);
  EXPECT_THROW(sys.shortName("a/b"), fb::FbError);
  // None of the refused calls, FDEL and RMDIR among them, may have touched the source.
  EXPECT_TRUE(fs::exists(src));
}

TEST_F(SystemProcedures, FileRoutinesEmbedded) {
  SystemDb sys((dir_ / "qzdef.fdb").string());
  const fs::path root = dir_ / "files";
  fs::create_directories(root);
  checkFileRoutines(sys, root);
}

// Without a server these tests are skipped, but they fail when the run requires one, so a server
// that died cannot pass as a skip.
class ThroughServer : public ::testing::Test {
 protected:
  void SetUp() override {
    schematest::prepareEngine();
    server_ = schematest::runningTestServer();
    if (!server_) {
      if (schematest::serverRequired()) FAIL() << "the test run started a server, but it is gone";
      GTEST_SKIP() << "no test server (scripts/firebird-server.sh start)";
    }
    // Process id and test name keep parallel runs apart in the server's shared folder. Leftovers
    // under a reused id are removed first; ec then holds the result of the creation alone.
    dir_ = server_->dbDir / ("t-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_, ec);
    if (ec) {
      // TearDown runs even after a skip or a failure in SetUp; the empty path tells it there is
      // nothing to remove.
      dir_.clear();
      if (schematest::serverRequired())
        FAIL() << "the test server's database folder: " << ec.message();
      GTEST_SKIP() << "the test server's database folder is not writable here";
    }
    // The server runs as the user firebird and must be able to write there.
    fs::permissions(dir_, fs::perms::all);
  }
  void TearDown() override {
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }
  std::optional<schematest::TestServer> server_;
  fs::path dir_;
};

TEST_F(ThroughServer, FileRoutinesActAsTheServer) {
  const schema::DbLogin login{server_->user, server_->password};
  SystemDb sys(server_->dbName(dir_ / "qzdef.fdb"), login);
  const fs::path root = dir_ / "files";
  fs::create_directories(root);
  // A new folder gets its mode from the umask, not from its parent, so it must be opened to the
  // server's user separately.
  fs::permissions(root, fs::perms::all);
  checkFileRoutines(sys, root);

  // The copy is made by the server's own user, not by this process.
  const fs::path src = root / "qzacc.fdb.src";
  const fs::path copy = root / "owned";
  ASSERT_EQ(sys.fileOperation("FCOPY", src.string(), copy.string()), 1);
  struct stat st {};
  // ASSERT, because after a failed stat the zeroed st would hold uid 0 and could pass the
  // comparison below.
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_NE(st.st_uid, ::getuid());

  // A folder the server's user may not write: the copy fails with WBOOL 0, even when this
  // test runs as root.
  const fs::path closed = root / "closed";
  fs::create_directories(closed);
  // Only the owner, the user running this test, may enter; the server's user is someone else.
  fs::permissions(closed, fs::perms::owner_all);
  EXPECT_EQ(sys.fileOperation("FCOPY", src.string(), (closed / "x").string()), 0);
}

TEST_F(ThroughServer, LogonThroughTheServer) {
  const schema::DbLogin login{server_->user, server_->password};
  SystemDb sys(server_->dbName(dir_ / "qzdef.fdb"), login);
  sys.addOperator(10, "kanri", 9);
  EXPECT_EQ(sys.logon("PC-A", 10, "bad").num, -1);
  // The refused logon before this left no entry: otherwise the same computer would get 1 here, not
  // 0.
  EXPECT_EQ(sys.logon("PC-A", 10, "kanri").num, 0);
  EXPECT_EQ(sys.logon("PC-B", 10, "kanri").num, -3);
}

}  // namespace
