/*
 * Drives Firebird transactions through the client interface and ties their lifetime to a database
 * and its statements. A transaction registers itself with its database, and handle_ is non-null
 * exactly while it counts as active. Ending it for good closes the cursors of its bound statements
 * first, while the retaining forms leave both cursors and handle in place. TransactionScope sits
 * on top and ends only what it started, so nested scopes on one transaction leave the outcome to
 * the outermost.
 */
#include "firebird/Transaction.h"

#include <ibase.h>

#include <algorithm>

#include "firebird/Api.h"
#include "firebird/Cancel.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"

namespace fb {

using detail::Status;

namespace {

std::vector<unsigned char> tpbFor(TransactionKind kind) {
  switch (kind) {
    case TransactionKind::ReadCommitted:
      return {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
              isc_tpb_nowait};
    case TransactionKind::Snapshot:
      return {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_nowait};
    case TransactionKind::Stable:
      // No nowait here, so a lock conflict waits, the server's default, instead of failing at once
      // as in the other two kinds.
      return {isc_tpb_version3, isc_tpb_write, isc_tpb_consistency};
  }
  return {isc_tpb_version3};
}

}  // namespace

Transaction::Transaction(Database& db, TransactionKind kind) : db_(&db), kind_(kind) {
  db.transactions_.push_back(this);
}

Transaction::~Transaction() {
  if (handle_) {
    closeCursors();
    Status st;
    const CallScope call(db_ ? db_->handle() : nullptr);
    handle_->rollback(&st);
    // A successful rollback already releases the interface; only a failed one leaves that to us.
    if (st.failed()) handle_->release();
    handle_ = nullptr;
  }
  // forgetTransaction() unregisters from statements_: walk a copy.
  const std::vector<Statement*> bound = std::move(statements_);
  statements_.clear();
  for (Statement* s : bound) s->forgetTransaction();
  if (db_) std::erase(db_->transactions_, this);
}

// Makes no server call. With both pointers null, the destructor skips the rollback and the
// unregistering.
void Transaction::forgetDatabase() {
  db_ = nullptr;
  handle_ = nullptr;  // the database rolled it back before it went away
}

void Transaction::closeCursors() {
  for (Statement* s : statements_) s->close();
}

void Transaction::dropHandle() {
  handle_->release();
  handle_ = nullptr;
}

void Transaction::start() {
  if (!db_ || !db_->connected()) detail::throwClientError("database is not connected");
  if (handle_) detail::throwClientError("transaction is already active");
  const std::vector<unsigned char> tpb = tpbFor(kind_);
  Status st;
  const CallScope call(db_->handle());
  Firebird::ITransaction* t =
      db_->handle()->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
  if (st.failed()) {
    if (t) t->release();
    throw st.error();
  }
  // Set only after success, so a failed start leaves the transaction inactive and start() may be
  // called again.
  handle_ = t;
}

void Transaction::commit() {
  if (!handle_) detail::throwClientError("transaction is not active");
  // Cursors go while the transaction still exists; if the commit then fails, they stay closed
  // although the transaction is still active.
  closeCursors();
  Status st;
  const CallScope call(db_ ? db_->handle() : nullptr);
  handle_->commit(&st);
  st.check();  // still active: the caller rolls back
  handle_ = nullptr;
}

void Transaction::commitRetaining() {
  if (!handle_) detail::throwClientError("transaction is not active");
  Status st;
  const CallScope call(db_ ? db_->handle() : nullptr);
  // The handle stays valid and active() stays true: work goes on in the same context.
  handle_->commitRetaining(&st);
  st.check();
}

void Transaction::rollback() {
  if (!handle_) detail::throwClientError("transaction is not active");
  closeCursors();
  Status st;
  const CallScope call(db_ ? db_->handle() : nullptr);
  handle_->rollback(&st);
  if (st.failed()) {
    // The server keeps nothing of a transaction whose rollback failed that we could use.
    dropHandle();
    throw st.error();
  }
  handle_ = nullptr;
}

void Transaction::rollbackRetaining() {
  if (!handle_) detail::throwClientError("transaction is not active");
  Status st;
  const CallScope call(db_ ? db_->handle() : nullptr);
  handle_->rollbackRetaining(&st);
  st.check();
}

TransactionScope::TransactionScope(Transaction& tr, EndOnError onError)
    : tr_(tr), onError_(onError) {
  if (!tr_.active()) {
    tr_.start();
    started_ = true;
  }
}

TransactionScope::~TransactionScope() { endQuietly(); }

void TransactionScope::commit() {
  if (!started_ || finished_) return;
  if (tr_.active()) tr_.commit();  // a failed commit leaves it to the scope's end
  // Not reached when commit() throws, so the scope's end still has a transaction to deal with.
  finished_ = true;
}

void TransactionScope::rollback() {
  if (!started_ || finished_) return;
  // Set before the attempt, unlike in commit(): a failed rollback drops the handle, so there is
  // nothing left to retry.
  finished_ = true;
  if (tr_.active()) tr_.rollback();
}

void TransactionScope::rollbackQuietly() noexcept {
  if (!started_ || finished_) return;
  finished_ = true;
  if (tr_.active()) {
    try {
      tr_.rollback();
    } catch (const std::exception&) {
      // The handle is released by a failed rollback; the caller reports the first error.
    }
  }
}

void TransactionScope::endQuietly() noexcept {
  if (!started_ || finished_) return;
  if (onError_ == EndOnError::Commit && tr_.active()) {
    try {
      tr_.commit();
      finished_ = true;
      return;
    } catch (const std::exception&) {
      // Still active after a failed commit (a lost attachment, a conflict): roll back below.
    }
  }
  // After a failed commit finished_ is still false, so this call does roll back; with no active
  // transaction it only marks the scope finished.
  rollbackQuietly();
}

}  // namespace fb
