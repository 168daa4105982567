// The one transaction mechanism of the database operations under faults: an exception inside
// the work, a failing statement, an attachment that the server ends while the work runs. Each
// case checks what the database holds afterwards, seen through a second attachment.
#include <gtest/gtest.h>

#include <stdexcept>

#include "FbTestDatabase.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

using fb::EndOnError;
using fb::Transaction;
using fb::TransactionKind;
using fb::TransactionScope;
using fbtest::TempDatabase;

namespace {

const char* kSchema = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY);";

void insert(Transaction& tr, int id) {
  fb::Statement s(tr);
  s.setSql("INSERT INTO T (ID) VALUES (:ID)");
  s.paramByName("ID").setInteger(id);
  s.execQuery();
}

// The rows as a fresh attachment sees them: only what was committed.
int committedRows(const TempDatabase& tdb) {
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  tr.start();
  fb::Query q(tr);
  q.setSql("SELECT COUNT(*) FROM T");
  q.execQuery();
  const int n = q.field(0).asInteger();
  q.close();
  tr.commit();
  return n;
}

// Ends every other attachment of the database, as an administrator or a server shutting the
// database down does: their next request fails.
void endOtherAttachments(const TempDatabase& tdb) {
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  tr.start();
  db->executeImmediate(tr,
                       "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                       "AND MON$SYSTEM_FLAG = 0");
  tr.commit();
}

struct Choice {
  EndOnError onError;
  int rowsKeptAfterFailure;  // of the one row written before the failure
};

class ScopeEndTest : public ::testing::TestWithParam<Choice> {};

TEST_P(ScopeEndTest, ExceptionInsideEndsAnOwnTransactionByTheChoice) {
  TempDatabase tdb("scope-throw", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  EXPECT_THROW(
      {
        TransactionScope scope(tr, GetParam().onError);
        EXPECT_TRUE(scope.started());
        insert(tr, 1);
        throw std::runtime_error("work failed");
      },
      std::runtime_error);
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(committedRows(tdb), GetParam().rowsKeptAfterFailure);
}

TEST_P(ScopeEndTest, FailedStatementEndsAnOwnTransactionByTheChoice) {
  TempDatabase tdb("scope-stmt", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  EXPECT_THROW(
      {
        TransactionScope scope(tr, GetParam().onError);
        insert(tr, 1);
        insert(tr, 1);  // duplicate key: the server refuses the statement
      },
      fb::FbError);
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(committedRows(tdb), GetParam().rowsKeptAfterFailure);
}

TEST_P(ScopeEndTest, JoinedTransactionIsLeftToItsOwner) {
  TempDatabase tdb("scope-join", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  tr.start();
  insert(tr, 1);
  EXPECT_THROW(
      {
        TransactionScope scope(tr, GetParam().onError);
        EXPECT_FALSE(scope.started());
        insert(tr, 2);
        scope.commit();  // not its own: nothing happens
        throw std::runtime_error("later step failed");
      },
      std::runtime_error);
  ASSERT_TRUE(tr.active());
  EXPECT_EQ(committedRows(tdb), 0);
  tr.rollback();
  EXPECT_EQ(committedRows(tdb), 0);
}

TEST_P(ScopeEndTest, LostAttachmentEndsQuietlyAndKeepsNothing) {
  TempDatabase tdb("scope-lost", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  bool lostSeen = false;
  try {
    TransactionScope scope(tr, GetParam().onError);
    insert(tr, 1);
    endOtherAttachments(tdb);
    insert(tr, 2);
    scope.commit();
  } catch (const fb::FbError& e) {
    // The same verdict the error reporting gives: the connection is gone.
    lostSeen = fb::isLostConnection(e);
    EXPECT_TRUE(lostSeen) << e.gdsCode() << " " << e.what();
  }
  EXPECT_TRUE(lostSeen);
  // Neither the commit of the end-on-error choice nor the rollback could reach the server:
  // the handle is gone all the same, and the row written before the loss was never kept.
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(committedRows(tdb), 0);
  EXPECT_NO_THROW(db->disconnect());
}

TEST_P(ScopeEndTest, LostAttachmentAtCommitEndsQuietly) {
  TempDatabase tdb("scope-lost-commit", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  EXPECT_THROW(
      {
        TransactionScope scope(tr, GetParam().onError);
        insert(tr, 1);
        endOtherAttachments(tdb);
        scope.commit();
      },
      fb::FbError);
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(committedRows(tdb), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, ScopeEndTest,
                         ::testing::Values(Choice{EndOnError::Rollback, 0},
                                           Choice{EndOnError::Commit, 1}),
                         [](const auto& info) {
                           return info.param.onError == EndOnError::Commit ? "Commit" : "Rollback";
                         });

TEST(TransactionScopeTest, EarlyReturnWithoutCommitEndsByTheChoice) {
  TempDatabase tdb("scope-return", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  {
    TransactionScope scope(tr, EndOnError::Commit);
    insert(tr, 1);
  }
  {
    TransactionScope scope(tr);  // rolling back is the default
    insert(tr, 2);
  }
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(committedRows(tdb), 1);
}

TEST(TransactionScopeTest, ExplicitRollbackWinsOverTheChoice) {
  TempDatabase tdb("scope-rollback", kSchema);
  auto db = tdb.connect();
  Transaction tr(*db, TransactionKind::ReadCommitted);
  {
    TransactionScope scope(tr, EndOnError::Commit);
    insert(tr, 1);
    scope.rollback();
  }
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(committedRows(tdb), 0);
}

TEST(TransactionScopeTest, FailedStartLeavesNothingToEnd) {
  fb::Database db;  // never connected
  Transaction tr(db, TransactionKind::ReadCommitted);
  EXPECT_THROW(TransactionScope(tr, EndOnError::Commit), fb::FbError);
  EXPECT_FALSE(tr.active());
}

}  // namespace
