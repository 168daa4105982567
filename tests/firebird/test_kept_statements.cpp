// Prepared statements kept by their attachment for the next statement of the same text: a
// kept one is taken again and runs with its new values, DDL lets go of them all, and none
// survives its attachment, also one that the server ended under it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FbTestDatabase.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

using fb::Database;
using fb::FbError;
using fb::Query;
using fb::Transaction;
using fb::TransactionKind;
using fbtest::TempDatabase;

namespace {

const char* kSchema =
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));"
    "INSERT INTO T VALUES (1, 'one');"
    "INSERT INTO T VALUES (2, 'two');";

constexpr char kById[] = "SELECT NAME FROM T WHERE ID = :ID";

std::string nameOf(Transaction& tr, int id) {
  Query q(tr);
  q.setSql(kById);
  q.paramByName("ID").setInteger(id);
  q.open();
  return q.eof() ? std::string("(none)") : q.field(0).asString();
}

TEST(KeptStatements, AStatementLetGoOfIsTakenAgainWithItsNewValues) {
  TempDatabase tdb("kept", kSchema);
  auto db = tdb.connect();
  Transaction rc(*db, TransactionKind::ReadCommitted);
  Transaction ss(*db, TransactionKind::Snapshot);
  EXPECT_EQ(nameOf(rc, 1), "one");
  EXPECT_EQ(db->keptStatements(), 1u);
  // Taken out while in use: a second statement of the same text meanwhile prepares its own.
  {
    Query a(ss);
    a.setSql(kById);
    a.paramByName("ID").setInteger(2);
    a.open();
    EXPECT_EQ(db->keptStatements(), 0u);
    EXPECT_EQ(nameOf(rc, 1), "one");
    EXPECT_EQ(a.field(0).asString(), "two");
  }
  EXPECT_EQ(db->keptStatements(), 2u);
  // A row change, then the kept read on another transaction sees it.
  {
    Query upd(rc);
    upd.setSql("UPDATE T SET NAME = :NAME WHERE ID = :ID");
    upd.paramByName("NAME").setString("uno");
    upd.paramByName("ID").setInteger(1);
    upd.execQuery();
  }
  rc.commit();
  EXPECT_EQ(nameOf(rc, 1), "uno");
  EXPECT_EQ(nameOf(rc, 3), "(none)");
  rc.commit();
  ss.commit();
}

TEST(KeptStatements, KeepingIsBoundedAndCanBeRefused) {
  TempDatabase tdb("bounded", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  tr.start();
  {
    Query secret(tr);
    secret.setKeepPrepared(false);
    secret.setSql("SELECT CAST(:S AS VARCHAR(20)) FROM RDB$DATABASE");
    secret.paramByName("S").setString("kanri");
    secret.execQuery();
  }
  EXPECT_EQ(db->keptStatements(), 0u);
  for (std::size_t i = 0; i < Database::kKeptStatements + 5; ++i) {
    Query q(tr);
    q.setSql("SELECT " + std::to_string(i) + " FROM RDB$DATABASE");
    q.execQuery();
    EXPECT_EQ(q.field(0).asInteger(), static_cast<int>(i));
  }
  EXPECT_EQ(db->keptStatements(), Database::kKeptStatements);
  tr.commit();
}

TEST(KeptStatements, DdlLetsGoOfKeptStatementsSoTheyReadTheNewTable) {
  TempDatabase tdb("ddl", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  const auto columns = [&] {
    Query q(tr);
    q.setSql("SELECT * FROM T WHERE ID = 1");
    q.open();
    const std::size_t n = q.fieldCount();
    q.close();
    tr.commit();
    return n;
  };
  EXPECT_EQ(columns(), 2u);
  struct Case {
    const char* ddl;
    bool prepared;  // through a statement, else run at once
    std::size_t columns;
  };
  for (const Case& c : {Case{"ALTER TABLE T ADD EXTRA1 INTEGER", true, 3},
                        Case{"ALTER TABLE T ADD EXTRA2 INTEGER", false, 4}}) {
    ASSERT_EQ(db->keptStatements(), 1u) << c.ddl;
    tr.start();
    if (c.prepared) {
      Query alter(tr);
      alter.setSql(c.ddl);
      alter.execQuery();
    } else {
      db->executeImmediate(tr, c.ddl);
    }
    EXPECT_EQ(db->keptStatements(), 0u) << c.ddl;
    tr.commit();
    EXPECT_EQ(columns(), c.columns) << c.ddl;
  }
}

TEST(KeptStatements, NoneOutlivesItsAttachmentEvenWhenTheServerEndedIt) {
  TempDatabase tdb("lost", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  EXPECT_EQ(nameOf(tr, 2), "two");
  tr.commit();
  ASSERT_EQ(db->keptStatements(), 1u);
  db->disconnect();
  EXPECT_EQ(db->keptStatements(), 0u);
  db->connect();
  EXPECT_EQ(nameOf(tr, 2), "two");
  tr.commit();

  // Another attachment ends this one: the kept statement's handle is dead with it, and the
  // next connection prepares afresh.
  ASSERT_EQ(db->keptStatements(), 1u);
  {
    auto killer = tdb.connect();
    Transaction kt(*killer, TransactionKind::ReadCommitted);
    kt.start();
    killer->executeImmediate(
        kt, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    kt.commit();
  }
  EXPECT_THROW(nameOf(tr, 2), FbError);
  try {
    db->disconnect();
  } catch (const FbError&) {
    // The detach of an ended attachment may fail; the handles are let go of all the same.
  }
  EXPECT_FALSE(db->connected());
  EXPECT_EQ(db->keptStatements(), 0u);
  db->connect();
  EXPECT_EQ(nameOf(tr, 1), "one");
  tr.commit();
  EXPECT_EQ(db->keptStatements(), 1u);
}

}  // namespace
