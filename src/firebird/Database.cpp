#include "firebird/Database.h"

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firebird/Api.h"
#include "firebird/Cancel.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/StopSignals.h"

namespace fb {

using detail::Status;

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool isRemoteName(const std::string& name) {
  // "host:path" or "host/port:path"; a one-letter prefix would be a Windows drive letter.
  const std::size_t colon = name.find(':');
  return colon != std::string::npos && colon > 1;
}

// Attachments held by this process through this layer.
std::atomic<int> g_openAttachments{0};
std::atomic<std::uint64_t> g_attachmentNumbers{0};

}  // namespace

int Database::openAttachments() { return g_openAttachments.load(); }

std::vector<std::string> connectionParams(const std::string& user, const std::string& password) {
  return {"user_name=" + user, "password=" + password, "lc_ctype=SJIS_0208"};
}

std::vector<std::string> serviceParams(const std::string& user, const std::string& password) {
  return {"user_name=" + user, "password=" + password};
}

Database::~Database() {
  try {
    disconnect();
  } catch (const FbError&) {
    // A failing detach at destruction has nobody to tell; the handle is released anyway.
  }
  const std::vector<Transaction*> transactions = std::move(transactions_);
  const std::vector<Statement*> statements = std::move(statements_);
  for (Transaction* t : transactions) t->forgetDatabase();
  for (Statement* s : statements) s->forgetDatabase();
}

std::vector<unsigned char> Database::buildDpb(bool forCreate, int pageSize,
                                              std::string_view charset) const {
  Status st;
  Firebird::IXpbBuilder* b =
      detail::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
  st.check();
  struct Dispose {
    Firebird::IXpbBuilder* b;
    ~Dispose() { b->dispose(); }
  } guard{b};
  for (const std::string& line : params_) {
    const std::size_t eq = line.find('=');
    const std::string name = lowerAscii(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (name == "user_name")
      b->insertString(&st, isc_dpb_user_name, value.c_str());
    else if (name == "password")
      b->insertString(&st, isc_dpb_password, value.c_str());
    else if (name == "lc_ctype")
      b->insertString(&st, isc_dpb_lc_ctype, value.c_str());
    else if (name == "sql_role_name")
      b->insertString(&st, isc_dpb_sql_role_name, value.c_str());
    else if (name == "process_name")
      b->insertString(&st, isc_dpb_process_name, value.c_str());
    else if (!name.empty())
      detail::throwClientError("unknown database parameter: " + name);  // never echo the value
    st.check();
  }
  if (connectTimeout_ > 0 && isRemoteName(name_)) {
    // Bounds the whole attach, also a server that accepts the connection and never answers.
    b->insertInt(&st, isc_dpb_connect_timeout, connectTimeout_);
    st.check();
  }
  if (embeddedOnly_ && !isRemoteName(name_)) {
    b->insertString(&st, isc_dpb_config, "Providers=Engine12");
    st.check();
  }
  if (forCreate) {
    b->insertInt(&st, isc_dpb_sql_dialect, dialect_);
    b->insertInt(&st, isc_dpb_page_size, pageSize);
    if (!charset.empty())
      b->insertString(&st, isc_dpb_set_db_charset, std::string(charset).c_str());
    st.check();
  }
  const unsigned char* buf = b->getBuffer(&st);
  const unsigned len = b->getBufferLength(&st);
  st.check();
  return std::vector<unsigned char>(buf, buf + len);
}

namespace {

// An attach to a server runs on a thread of its own while the caller waits for it or for a
// stop signal: until the server has answered there is no attachment that a cancel could name,
// and a server that accepts the connection and then stays silent holds the call for the whole
// connect timeout. On a stop the caller goes its way through the run's clean-up; the thread,
// left alone, lets go of whatever attachment it still gets.
struct PendingAttach {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool abandoned = false;
  Firebird::IAttachment* attachment = nullptr;
  std::optional<FbError> error;
};

Firebird::IAttachment* attachWaitingForStop(const std::string& name,
                                            std::vector<unsigned char> dpb) {
  auto pending = std::make_shared<PendingAttach>();
  std::thread([pending, name, dpb = std::move(dpb)]() mutable {
    Status st;
    Firebird::IAttachment* att = detail::provider()->attachDatabase(
        &st, name.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
    std::fill(dpb.begin(), dpb.end(), 0);  // the block holds the password
    std::unique_lock lock(pending->mutex);
    if (pending->abandoned) {
      if (att) {
        Status detached;
        att->detach(&detached);
        if (detached.failed()) att->release();
      }
      detail::countAbandonedAttach(-1);
      return;
    }
    if (st.failed()) {
      pending->error = st.error();
      if (att) att->release();
    } else {
      pending->attachment = att;
    }
    pending->done = true;
    pending->changed.notify_all();
  }).detach();
  // An attach of the clean-up after a stop (the logon entry's removal) is waited for: only a
  // stop that comes while the attach waits leaves it, and never one thrown from a clean-up.
  // The user's Cancel of the work this attach belongs to leaves it whenever it comes: a
  // clean-up never runs under one.
  const bool stoppedBefore = platform::stopRequested();
  std::unique_lock lock(pending->mutex);
  while (!pending->done) {
    if ((!stoppedBefore && platform::stopRequested()) || platform::workCancelled()) {
      pending->abandoned = true;
      detail::countAbandonedAttach(1);
      lock.unlock();
      platform::throwIfStopRequested();
    }
    pending->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (pending->error) throw *pending->error;
  return pending->attachment;
}

}  // namespace

void Database::connect() {
  if (attachment_) return;
  if (name_.empty()) detail::throwClientError("database name is empty");
  const bool remote = isRemoteName(name_);
  if (remote && platform::stopRequested() && serverStoppedAnswering())
    throw FbError(gds::cancelled, 0, "the server stopped answering; not connecting again");
  std::vector<unsigned char> dpb = buildDpb(false, 0, {});
  Firebird::IAttachment* att = nullptr;
  if (remote && (platform::stopWakeFd() >= 0 || platform::inCancellableWork())) {
    att = attachWaitingForStop(name_, std::move(dpb));
  } else {
    Status st;
    att = detail::provider()->attachDatabase(&st, name_.c_str(), static_cast<unsigned>(dpb.size()),
                                             dpb.data());
    std::fill(dpb.begin(), dpb.end(), 0);  // the block holds the password
    if (st.failed()) {
      if (att) att->release();
      throw st.error();
    }
  }
  attachment_ = att;
  attachmentNumber_ = ++g_attachmentNumbers;
  ++g_openAttachments;
}

void Database::createDatabase(int pageSize, std::string_view defaultCharset) {
  if (attachment_) detail::throwClientError("database is already connected");
  if (name_.empty()) detail::throwClientError("database name is empty");
  std::vector<unsigned char> dpb = buildDpb(true, pageSize, defaultCharset);
  Status st;
  Firebird::IAttachment* att = detail::provider()->createDatabase(
      &st, name_.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  std::fill(dpb.begin(), dpb.end(), 0);
  if (st.failed()) {
    if (att) att->release();
    throw st.error();
  }
  attachment_ = att;
  attachmentNumber_ = ++g_attachmentNumbers;
  ++g_openAttachments;
}

Firebird::IStatement* Database::takeKept(const std::string& sql) {
  if (!attachment_) return nullptr;
  // The newest first: a statement kept a moment ago is the likeliest to be asked for again.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->sql != sql) continue;
    Firebird::IStatement* s = it->statement;
    kept_.erase(std::next(it).base());
    return s;
  }
  return nullptr;
}

bool Database::keep(const std::string& sql, Firebird::IStatement* statement) {
  if (!attachment_ || releasing_ || !statement) return false;
  if (kept_.size() >= kKeptStatements) {
    detail::freeStatement(kept_.front().statement);
    kept_.erase(kept_.begin());
  }
  kept_.push_back({sql, statement});
  return true;
}

void Database::dropKeptStatements() noexcept {
  std::vector<KeptStatement> kept = std::move(kept_);
  kept_.clear();
  for (KeptStatement& k : kept) detail::freeStatement(k.statement);
}

void Database::releaseChildren() {
  // Statements unprepared on the way out are freed, not kept for an attachment that goes.
  releasing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{releasing_};
  for (Statement* s : statements_) s->unprepare();
  dropKeptStatements();
  for (Transaction* t : transactions_) {
    if (!t->active()) continue;
    t->closeCursors();
    Status st;
    const CallScope call(attachment_);
    t->handle_->rollback(&st);
    if (st.failed()) t->handle_->release();  // a rollback that worked released it already
    t->handle_ = nullptr;
  }
}

void Database::disconnect() {
  if (!attachment_) return;
  releaseChildren();
  Status st;
  {
    const CallScope call(attachment_);
    attachment_->detach(&st);
  }
  if (st.failed()) {
    attachment_->release();
    attachment_ = nullptr;
    --g_openAttachments;
    throw st.error();
  }
  attachment_ = nullptr;
  --g_openAttachments;
}

void Database::dropDatabase() {
  if (!attachment_) detail::throwClientError("database is not connected");
  releaseChildren();
  Status st;
  {
    const CallScope call(attachment_);
    attachment_->dropDatabase(&st);
  }
  if (st.failed()) throw st.error();  // still attached: the caller may disconnect
  attachment_ = nullptr;
  --g_openAttachments;
}

void Database::executeImmediate(Transaction& tr, std::string_view sql) {
  if (!attachment_) detail::throwClientError("database is not connected");
  if (tr.database() != this || !tr.active()) detail::throwClientError("transaction is not active");
  dropKeptStatements();  // DDL cannot change a table that a kept statement holds
  Status st;
  const CallScope call(attachment_);
  attachment_->execute(&st, tr.handle(), static_cast<unsigned>(sql.size()), sql.data(),
                       static_cast<unsigned>(dialect_), nullptr, nullptr, nullptr, nullptr);
  st.check();
}

}  // namespace fb
