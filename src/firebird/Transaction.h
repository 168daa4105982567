#pragma once
// A transaction with its own parameter block on one database. Several may be active at
// once on the same attachment. A transaction that is still active when it is destroyed,
// or when its database disconnects, is rolled back: nothing is ever committed implicitly.
#include <string>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace fb {

class Database;
class Statement;

enum class TransactionKind {
  ReadCommitted,  // read_committed, rec_version, nowait (write)
  Snapshot,       // concurrency, nowait (write): one stable view for a set of reads
  Stable,         // consistency, write: table-level protection
};

class Transaction {
 public:
  Transaction(Database& db, TransactionKind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Database* database() const { return db_; }
  TransactionKind kind() const { return kind_; }
  bool active() const { return handle_ != nullptr; }

  // Each throws FbError: start when already active, commit/rollback when not active, or
  // whatever the server reports. After a failed commit the transaction is still active
  // (roll it back); after a failed rollback the handle is released all the same.
  void start();
  void commit();
  void commitRetaining();
  void rollback();
  void rollbackRetaining();

  Firebird::ITransaction* handle() const { return handle_; }

 private:
  friend class Database;
  friend class Statement;
  void closeCursors();
  void forgetDatabase();  // the database is being destroyed
  void dropHandle();

  Database* db_;
  TransactionKind kind_;
  Firebird::ITransaction* handle_ = nullptr;
  std::vector<Statement*> statements_;
};

// How a scope ends a transaction it started and nobody finished (an exception left the work,
// or the code returned early): reads keep nothing worth undoing, and commit, so that the
// transaction does not linger; writes roll back, so that half of the work is never kept.
enum class EndOnError {
  Rollback,
  Commit,
};

// The discipline every database operation follows, so that a caller can group several
// operations into one transaction by starting it first: start the transaction only when it
// is not active, and commit or roll back only a transaction started here. Whatever was
// started here and not finished is ended by the scope's end-on-error choice when it goes away:
// committed (a failed commit then rolled back) or rolled back. That ending never throws; the
// first error is the one the caller reports. Declared inside the try block, the scope ends the
// transaction before the handler reports the error.
class TransactionScope {
 public:
  explicit TransactionScope(Transaction& tr, EndOnError onError = EndOnError::Rollback);
  ~TransactionScope();
  TransactionScope(const TransactionScope&) = delete;
  TransactionScope& operator=(const TransactionScope&) = delete;

  // True when this scope started the transaction (it was not active before).
  bool started() const { return started_; }
  EndOnError onError() const { return onError_; }
  // Commit / roll back, but only when this scope started it; otherwise nothing happens. A
  // failed commit leaves the transaction to the scope's end.
  void commit();
  void rollback();
  // Rolls back without throwing (for error paths, where the first error is the one to report).
  void rollbackQuietly() noexcept;
  // Ends the transaction now as the scope's end would (the end-on-error choice), without
  // throwing.
  void endQuietly() noexcept;

 private:
  Transaction& tr_;
  EndOnError onError_;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace fb
