// The services manager through the embedded engine (no server): validation tells a healthy
// file from a damaged one, backup and restore keep the data, and a file held by another
// process is refused with a clear "in use" error instead of a detour to a server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "FbTestDatabase.h"
#include "firebird/Services.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

using fb::FbError;
using fbtest::TempDatabase;

namespace {

// Rows get IDs 0 to 2999 and AMOUNT = ID * 1.25, values that countRows() checks exactly, so the
// two change together. SET TERM makes ^ the terminator, which lets the semicolons inside the block
// pass without ending it.
const char* kSchema = R"(
CREATE TABLE JOURNAL (ID INTEGER NOT NULL PRIMARY KEY, KCODE INTEGER, TEXT VARCHAR(200), AMOUNT NUMERIC(18,4));
CREATE INDEX JOURNAL_KCODE ON JOURNAL (KCODE);
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 3000) DO BEGIN
    INSERT INTO JOURNAL VALUES (:I, MOD(:I, 37), LPAD('', 150, 'x'), :I * 1.25);
    I = I + 1;
  END
END^
SET TERM ; ^
)";

std::int64_t countRows(fb::Database& db) {
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  fb::Query q(tr);
  q.setSql("SELECT COUNT(*) AS N, SUM(AMOUNT) AS S FROM JOURNAL");
  q.open();
  // The IDs sum to 3000 * 2999 / 2 = 4,498,500, and 1.25 is 12500 in raw units of 1/10000, so the
  // expected sum is 5,623,125. A lost or altered amount shows here even when the row count is
  // right.
  EXPECT_EQ(q.fieldByName("S").asCurrency(), Currency::fromRaw(3000LL * 2999 / 2 * 12500));
  return q.fieldByName("N").asInt64();
}

TEST(ServicesTest, HealthyDatabaseValidatesWithoutOutput) {
  TempDatabase tdb("healthy", kSchema);
  fb::ServiceManager svc("", fbtest::kUser, fbtest::kPassword);
  EXPECT_TRUE(svc.validateFull(tdb.path().string()).empty());
}

// The engine may fault while it reads a damaged file, so the damaged copy is validated the
// way the program does it: by the helper process.
std::string checkInHelper(const std::filesystem::path& file) {
  // The child inherits the login through the environment, so both variables are set before
  // popen().
  const auto tool =
      std::filesystem::path(KALDEO_BINARY_DIR) / "src" / "firebird" / "kaldeo-fbcheck";
  ::setenv("KALDEO_FB_USER", fbtest::kUser, 1);
  ::setenv("KALDEO_FB_PASSWORD", fbtest::kPassword, 1);
  // exec replaces the shell with the helper, so pclose() returns the helper's own wait status.
  // With a shell in between, a death by signal could come back as an ordinary exit code, and the
  // WIFEXITED test below would miss it.
  FILE* p = ::popen(
      ("exec '" + tool.string() + "' validate '" + file.string() + "' 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = p ? ::pclose(p) : -1;
  // Only the way the process ended counts here; after a normal exit the printed word is the
  // result, whatever the exit code.
  if (!WIFEXITED(status)) return "CRASHED";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ServicesTest, HelperTellsHealthyDamagedAndUnchecked) {
  TempDatabase tdb("damaged", kSchema);
  const auto copy = tdb.folder() / "copy.fdb";
  // The copy is taken before the damage, so the original stays sound for the first check.
  std::filesystem::copy_file(tdb.path(), copy);
  fbtest::damagePages(copy);
  EXPECT_EQ(checkInHelper(tdb.path()), "SOUND");
  const std::string damaged = checkInHelper(copy);
  EXPECT_TRUE(damaged == "DAMAGED" || damaged == "CRASHED") << damaged;
  EXPECT_EQ(checkInHelper(tdb.folder() / "missing.fdb"), "NOTCHECKED 335544344");
}

// In the first error the corruption code stands second, so the whole list has to be searched.
// Errors that merely prevented the check, such as a refused login, must not pass for damage.
TEST(ServicesTest, DamageReportsAreToldFromFailuresToCheck) {
  EXPECT_TRUE(
      fb::isDamageReport(FbError(std::vector<long>{335544382, fb::gds::dbCorrupt}, -902, "x")));
  EXPECT_TRUE(fb::isDamageReport(FbError(fb::gds::validationErrors, 0, "x")));
  for (long code :
       {fb::gds::ioError, fb::gds::loginFailed, fb::gds::networkError, fb::gds::lockConflict})
    EXPECT_FALSE(fb::isDamageReport(FbError(code, 0, "x"))) << code;
}

TEST(ServicesTest, BackupAndRestoreKeepTheData) {
  TempDatabase tdb("backup", kSchema);
  const auto backup = tdb.folder() / "backup.fbk";
  const auto restored = tdb.folder() / "restored.fdb";
  fb::ServiceManager svc("", fbtest::kUser, fbtest::kPassword);
  int backupLines = 0;
  svc.backup(tdb.path().string(), backup.string(), fb::BackupOptions{}, [&](const std::string&) {
    ++backupLines;
    return true;
  });
  EXPECT_GT(backupLines, 0);  // verbose
  ASSERT_TRUE(std::filesystem::exists(backup));
  svc.restore(backup.string(), restored.string(), fb::RestoreOptions{}, nullptr);
  // Restoring over an existing file replaces it.
  svc.restore(backup.string(), restored.string(), fb::RestoreOptions{}, nullptr);

  auto db = fbtest::connectTo(restored);
  EXPECT_EQ(countRows(*db), 3000);
  fb::Transaction tr(*db, fb::TransactionKind::ReadCommitted);
  fb::Query q(tr);
  q.setSql("SELECT RDB$INDEX_INACTIVE AS INACTIVE FROM RDB$INDICES WHERE RDB$INDEX_NAME = :NAME");
  q.paramByName("NAME").setString("JOURNAL_KCODE");
  q.open();
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.fieldByName("INACTIVE").asInteger(), 1);  // indexes deactivated unless kept
  q.close();
  tr.commit();
  q.setSql("SELECT MON$PAGE_SIZE AS PAGE_SIZE, MON$PAGE_BUFFERS AS BUFFERS FROM MON$DATABASE");
  q.open();
  // A restore with default options must give 16384-byte pages and 4096 buffers, a page cache of 64
  // MiB.
  EXPECT_EQ(q.fieldByName("PAGE_SIZE").asInteger(), 16384);
  EXPECT_EQ(q.fieldByName("BUFFERS").asInteger(), 4096);
}

TEST(ServicesTest, LocalServiceListsThisEngineAttachments) {
  TempDatabase tdb("attached", kSchema);
  // db is not read again but must stay in scope: its attachment is what the service is expected to
  // list.
  auto db = tdb.connect();
  fb::ServiceManager svc("", fbtest::kUser, fbtest::kPassword);
  const auto names = svc.attachedDatabases();
  EXPECT_NE(std::find(names.begin(), names.end(), tdb.path().string()), names.end())
      << ::testing::PrintToString(names);
}

TEST(ServicesTest, FileHeldByAnotherProcessIsInUseNotAServerDetour) {
  TempDatabase tdb("held", kSchema);
  // The holder has to exist before the attach below and outlive it.
  fbtest::HeldByOtherProcess holder(tdb.path());
  try {
    fbtest::connectTo(tdb.path());
    FAIL() << "attached a file another engine holds";
  } catch (const FbError& e) {
    EXPECT_EQ(e.gdsCode(), fb::gds::ioError);
    // The I/O error is the main code; the reason, a file in use, is found elsewhere in the same
    // status vector.
    EXPECT_TRUE(e.hasCode(fb::gds::fileInUse));
    EXPECT_NE(std::string(e.what()).find("使用中"), std::string::npos) << e.what();
  }
}

}  // namespace
