// The client layer against the real embedded engine: values go in and come out unchanged
// (texts as Shift_JIS bytes, amounts exact, NULL distinct), transactions behave by their
// parameter blocks, and every failure arrives as fb::FbError with the server's codes.
#include <gtest/gtest.h>

#include <limits>

#include "FbTestDatabase.h"
#include "firebird/Database.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

using fb::FbError;
using fb::Query;
using fb::Statement;
using fb::Transaction;
using fb::TransactionKind;
using fbtest::TempDatabase;

namespace {

// Only ID is required, so the tests can insert rows that name just the columns they need. The
// procedure bodies hold semicolons, hence the switch to ^ as terminator. The comment in DOUBLE_IT
// has three apostrophes: a splitter that took them for string quotes would open a literal at the
// last one and run past END^. DOUBLE_IT never suspends, so it is run with EXECUTE PROCEDURE;
// COUNT_UP suspends once per number, so it is selected from, and N = 0 gives no row.
const char* kSchema = R"(
CREATE TABLE ITEMS (
  ID INTEGER NOT NULL PRIMARY KEY,
  NAME VARCHAR(40),
  CODE CHAR(8),
  AMOUNT NUMERIC(18,4),
  SMALLAMT NUMERIC(9,2),
  BIG BIGINT,
  RATE DOUBLE PRECISION,
  DT DATE,
  STAMP TIMESTAMP,
  MEMO BLOB SUB_TYPE TEXT
);
SET TERM ^ ;
CREATE PROCEDURE DOUBLE_IT (A INTEGER) RETURNS (B INTEGER) AS
BEGIN
  B = :A * 2; -- ':A' is the procedure's own variable
END^
CREATE PROCEDURE COUNT_UP (N INTEGER) RETURNS (I INTEGER) AS
BEGIN
  I = 1;
  WHILE (I <= :N) DO BEGIN SUSPEND; I = I + 1; END
END^
SET TERM ; ^
)";

TEST(ClientTest, ValuesRoundTripExactly) {
  TempDatabase tdb("values", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  tr.start();
  Statement ins(tr);
  ins.setSql(
      "INSERT INTO ITEMS (ID, NAME, CODE, AMOUNT, SMALLAMT, BIG, RATE, DT, STAMP, MEMO) "
      "VALUES (:ID, :NAME, :CODE, :AMOUNT, :SMALLAMT, :BIG, :RATE, :DT, :STAMP, :MEMO)");
  // "現金預金" and half-width katakana, as Shift_JIS bytes.
  const std::string name = "\x8C\xBB\x8B\xE0\x97\x61\x8B\xE0 \xB6\xDD";
  // The largest raw value with four decimals, 922337203685477.5807. A double has too few digits
  // for it, so any detour through floating point would show up in the comparison.
  const Currency maxAmount = Currency::fromRaw(std::numeric_limits<std::int64_t>::max());
  ins.paramByName("ID").setInteger(1);
  ins.paramByName("NAME").setString(name);
  ins.paramByName("CODE").setString("AB");
  ins.paramByName("AMOUNT").setCurrency(maxAmount);
  ins.paramByName("SMALLAMT")
      .setCurrency(Currency::fromRaw(-12345));  // -1.2345 -> -1.23 by the server
  ins.paramByName("BIG").setInt64(std::numeric_limits<std::int64_t>::min());
  ins.paramByName("RATE").setDouble(0.25);
  ins.paramByName("DT").setDate(TDate::fromYmd(2024, 2, 29));
  // 3661 seconds are 1 h 1 min 1 s. The day is the one with serial 0, so a zero date has to come
  // back as a real value and not as NULL.
  ins.paramByName("STAMP").setTimestamp(TDate::fromYmd(1899, 12, 30), 3661);
  // Longer than the 65535 bytes one blob segment can hold, so it must be written and read in
  // several pieces. The name at the end shows that the tail arrives too.
  ins.paramByName("MEMO").setString(std::string(70000, 'x') + name);
  ins.execQuery();
  EXPECT_EQ(ins.rowsAffected(), 1u);

  // The same statement runs a second time; ID has to change because it is the primary key.
  ins.paramByName("ID").setInteger(2);
  for (const char* n : {"NAME", "CODE", "AMOUNT", "SMALLAMT", "BIG", "RATE", "DT", "STAMP", "MEMO"})
    ins.paramByName(n).setNull();
  ins.execQuery();
  // The commit must come before the reader starts, since a snapshot sees only what was committed
  // by then.
  tr.commit();

  Transaction rd(*db, TransactionKind::Snapshot);
  Query q(rd);
  q.setSql("SELECT * FROM ITEMS ORDER BY ID");
  q.open();  // starts the inactive transaction
  EXPECT_TRUE(rd.active());
  // open() already stands on the first row, so fields are read without a next() before them.
  ASSERT_FALSE(q.eof());
  // The lower-case name finds the column NAME: the lookup ignores case.
  EXPECT_EQ(q.fieldByName("name").asString(), name);
  EXPECT_EQ(q.fieldByName("CODE").asString(), "AB");  // CHAR without its padding
  EXPECT_EQ(q.fieldByName("AMOUNT").asCurrency(), maxAmount);
  EXPECT_EQ(q.fieldByName("AMOUNT").asString(), "922337203685477.5807");
  // The column keeps two decimals, so raw -12345 (-1.2345) comes back as raw -12300 (-1.2300).
  EXPECT_EQ(q.fieldByName("SMALLAMT").asCurrency(), Currency::fromRaw(-12300));
  EXPECT_EQ(q.fieldByName("BIG").asInt64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_DOUBLE_EQ(q.fieldByName("RATE").asDouble(), 0.25);
  EXPECT_EQ(q.fieldByName("DT").asDate(), TDate::fromYmd(2024, 2, 29));
  EXPECT_EQ(q.fieldByName("DT").asString(), "2024/02/29");
  EXPECT_EQ(q.fieldByName("STAMP").asDate().serial(), 0);
  EXPECT_EQ(q.fieldByName("STAMP").asString(), "1899/12/30 01:01:01");
  EXPECT_EQ(q.fieldByName("MEMO").asString(), std::string(70000, 'x') + name);
  EXPECT_FALSE(q.fieldByName("AMOUNT").isNull());

  ASSERT_TRUE(q.next());
  for (const char* n :
       {"NAME", "CODE", "AMOUNT", "SMALLAMT", "BIG", "RATE", "DT", "STAMP", "MEMO"}) {
    EXPECT_TRUE(q.fieldByName(n).isNull()) << n;
  }
  // NULL reads as the empty value, but is told apart by isNull().
  EXPECT_EQ(q.fieldByName("NAME").asString(), "");
  EXPECT_EQ(q.fieldByName("AMOUNT").asCurrency(), Currency());
  EXPECT_TRUE(q.fieldByName("DT").asDate().isNull());
  EXPECT_FALSE(q.next());
  EXPECT_TRUE(q.eof());
  rd.commit();
}

TEST(ClientTest, ProceduresSelectableAndExecutable) {
  TempDatabase tdb("procs", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  tr.start();
  Statement ex(tr);
  ex.setSql("EXECUTE PROCEDURE DOUBLE_IT(:A)");
  ex.paramByName("A").setInteger(21);
  // The procedure's single result row is there right after execQuery(), with no open() or next().
  ex.execQuery();
  ASSERT_FALSE(ex.eof());
  EXPECT_EQ(ex.fieldByName("B").asInteger(), 42);

  Query sel(tr);
  sel.setSql("SELECT I FROM COUNT_UP(:N)");
  sel.paramByName("N").setInteger(3);
  sel.open();
  std::vector<int> seen;
  // eof() is tested before each read, so an empty result would leave the list empty.
  for (; !sel.eof(); sel.next()) seen.push_back(sel.fieldByName("I").asInteger());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // The same prepared statement runs again with another value.
  sel.paramByName("N").setInteger(0);
  // With N = 0 the loop condition 1 <= 0 fails at once, so the reopened query starts at its end.
  sel.open();
  EXPECT_TRUE(sel.eof());
}

TEST(ClientTest, ARepeatedNameBindsEveryPosition) {
  TempDatabase tdb("repeat", kSchema);
  tdb.execute(
      "INSERT INTO ITEMS (ID, BIG) VALUES (1, 5); INSERT INTO ITEMS (ID, BIG) VALUES (2, 7);"
      "INSERT INTO ITEMS (ID, BIG) VALUES (7, 1);");
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  Query q(tr);
  // With K = 7, row 2 matches only through BIG and row 7 only through ID. If just one of the two
  // positions were bound, one of the rows would be missing.
  q.setSql("SELECT ID FROM ITEMS WHERE ID = :K OR BIG = :K ORDER BY ID");
  // Counts distinct names, not the places where they occur.
  EXPECT_EQ(q.paramCount(), 1u);
  q.paramByName("k").setInteger(7);
  q.open();
  std::vector<int> ids;
  for (; !q.eof(); q.next()) ids.push_back(q.fieldByName("ID").asInteger());
  EXPECT_EQ(ids, (std::vector<int>{2, 7}));
}

TEST(ClientTest, ClientSideMistakesAreErrorsWithoutServerCode) {
  TempDatabase tdb("mistakes", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  Statement s(tr);
  s.setSql("SELECT ID FROM ITEMS");
  // Not started: no implicit transaction for a statement.
  EXPECT_THROW(s.execQuery(), FbError);
  tr.start();
  s.execQuery();
  try {
    (void)s.fieldByName("NOPE");
    // FAIL() returns from the test and throws nothing, so the handler below cannot swallow it.
    FAIL() << "no error for an unknown field";
  } catch (const FbError& e) {
    EXPECT_EQ(e.gdsCode(), 0);
    EXPECT_FALSE(e.isServerError());
  }
  EXPECT_THROW(s.paramByName("NOPE"), FbError);
  // A bad statement is the server's error, with its SQL code.
  s.setSql("SELECT NOPE FROM ITEMS");
  try {
    s.execQuery();
    FAIL() << "no error for a bad column";
  } catch (const FbError& e) {
    EXPECT_TRUE(e.isServerError());
    EXPECT_EQ(e.sqlCode(), -206);
  }
  // A text longer than the column is refused, never cut. (SJIS_0208 columns hold up to two
  // bytes per declared character; the server checks the bytes.)
  s.setSql("INSERT INTO ITEMS (ID, NAME) VALUES (1, :NAME)");
  // One byte more than the 80 that 40 declared characters allow.
  s.paramByName("NAME").setString(std::string(81, 'a'));
  EXPECT_THROW(s.execQuery(), FbError);
}

TEST(ClientTest, MissingFileGivesIoError) {
  TempDir dir("missing");
  try {
    fbtest::connectTo(dir / "nothing.fdb");
    FAIL() << "connected to a missing file";
  } catch (const FbError& e) {
    EXPECT_EQ(e.gdsCode(), fb::gds::ioError);
    // -902 is shared by many server errors; the gds code is what tells this one apart.
    EXPECT_EQ(e.sqlCode(), -902);
  }
}

TEST(ClientTest, TransactionsWithDifferentParameterBlocksOnOneAttachment) {
  TempDatabase tdb("tpb", kSchema);
  tdb.execute("INSERT INTO ITEMS (ID, BIG) VALUES (1, 10);");
  auto db = tdb.connect();
  Transaction snap(*db, TransactionKind::Snapshot);
  Transaction rc(*db, TransactionKind::ReadCommitted);
  Transaction writer(*db, TransactionKind::ReadCommitted);
  // The snapshot's view is fixed here, so this has to precede the writer's commit.
  snap.start();
  rc.start();

  // The transaction must be active already, as execQuery() does not start one. COUNT(*) always
  // gives one row, so it is read without an eof() check.
  auto countIn = [](Transaction& t) {
    Statement s(t);
    s.setSql("SELECT COUNT(*) AS N FROM ITEMS");
    s.execQuery();
    return s.fieldByName("N").asInteger();
  };
  EXPECT_EQ(countIn(snap), 1);
  EXPECT_EQ(countIn(rc), 1);

  writer.start();
  Statement ins(writer);
  ins.setSql("INSERT INTO ITEMS (ID) VALUES (2)");
  ins.execQuery();
  writer.commit();

  EXPECT_EQ(countIn(snap), 1);  // the snapshot keeps its view
  EXPECT_EQ(countIn(rc), 2);    // read committed sees the new row

  // No wait: a row changed by an uncommitted transaction is refused at once.
  Statement upd1(rc);
  upd1.setSql("UPDATE ITEMS SET BIG = 11 WHERE ID = 1");
  // rc now holds row 1 uncommitted until its rollback at the end of the test.
  upd1.execQuery();
  writer.start();
  Statement upd2(writer);
  upd2.setSql("UPDATE ITEMS SET BIG = 12 WHERE ID = 1");
  try {
    // A waiting transaction would hang here, because the rollback that frees the row comes later
    // on this same thread.
    upd2.execQuery();
    FAIL() << "no conflict";
  } catch (const FbError& e) {
    EXPECT_EQ(e.gdsCode(), fb::gds::updateConflict);
  }
  writer.rollback();
  rc.rollback();
  snap.commit();
  EXPECT_FALSE(snap.active());
}

TEST(ClientTest, NothingIsCommittedImplicitly) {
  TempDatabase tdb("implicit", kSchema);
  auto db = tdb.connect();
  {
    Transaction tr(*db, TransactionKind::ReadCommitted);
    tr.start();
    db->executeImmediate(tr, "INSERT INTO ITEMS (ID) VALUES (1)");
  }  // destroyed while active
  {
    Transaction tr(*db, TransactionKind::ReadCommitted);
    tr.start();
    db->executeImmediate(tr, "INSERT INTO ITEMS (ID) VALUES (2)");
    Query q(tr);
    q.setSql("SELECT ID FROM ITEMS");
    q.open();
    // The query and the transaction outlive the connection, so their destructors run after it is
    // closed.
    db->disconnect();  // with an active transaction and an open cursor
    EXPECT_FALSE(tr.active());
    EXPECT_FALSE(q.prepared());
  }
  db->connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  Query q(tr);
  q.setSql("SELECT COUNT(*) AS N FROM ITEMS");
  q.open();
  // Zero covers both inserts: row 1, whose transaction was destroyed, and row 2, whose connection
  // was closed.
  EXPECT_EQ(q.fieldByName("N").asInteger(), 0);
}

TEST(ClientTest, CommitClosesCursorsAndStatementsStayUsable) {
  TempDatabase tdb("commit", kSchema);
  tdb.execute("INSERT INTO ITEMS (ID) VALUES (1); INSERT INTO ITEMS (ID) VALUES (2);");
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  Query q(tr);
  q.setSql("SELECT ID FROM ITEMS ORDER BY ID");
  q.open();
  ASSERT_FALSE(q.eof());
  // The second row is still unread; the query reports its end because the commit closed the
  // cursor, yet it stays prepared.
  tr.commit();
  EXPECT_TRUE(q.eof());
  EXPECT_TRUE(q.prepared());
  // Starts the transaction again and reads from the first row, not from where the commit cut it
  // off.
  q.open();
  EXPECT_EQ(q.fieldByName("ID").asInteger(), 1);
  // Objects may go away in any order.
  auto late = std::make_unique<Query>(tr);
  late->setSql("SELECT ID FROM ITEMS");
  late->open();
  // The database goes first, while both queries are open; then late, and at the end of the scope q
  // before tr.
  db.reset();
  late.reset();
}

TEST(ClientTest, ScriptsHonourTerminatorsLiteralsAndComments) {
  const auto parts = fb::splitScript(
      "CREATE TABLE A (X VARCHAR(5)); -- c;omment\n"
      "INSERT INTO A VALUES ('a;b'); /* ; */\n"
      "SET TERM !! ;\n"
      "CREATE PROCEDURE P AS BEGIN EXIT; END!!\n"
      "SET TERM ; !!\n"
      "COMMIT;");
  // The SET TERM lines only steer the splitting and yield no part, nor does the block comment
  // ahead of the first one.
  ASSERT_EQ(parts.size(), 4u) << ::testing::PrintToString(parts);
  // A comment after a terminator belongs to the next statement, and the semicolons in the comment
  // and in the literal do not split it.
  EXPECT_EQ(parts[1], "-- c;omment\nINSERT INTO A VALUES ('a;b')");
  EXPECT_EQ(parts[2], "CREATE PROCEDURE P AS BEGIN EXIT; END");
  EXPECT_EQ(parts[3], "COMMIT");
}

}  // namespace
