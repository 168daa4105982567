#pragma once
// Internal glue to Firebird's object-oriented client API: the master interface, a status
// holder per call, and the one place where a status vector becomes an fb::FbError.
// Not for use outside src/firebird.
#include <firebird/Interface.h>

#include <string>

#include "firebird/FbError.h"

namespace fb::detail {

Firebird::IMaster* master();
// Whether this process has asked for the master interface, that is used the client at all.
bool clientStarted();
// Attaches still running on a thread that their caller left for a stop signal.
int abandonedAttaches();
void countAbandonedAttach(int delta);
Firebird::IUtil* util();
// The dispatcher (y-valve) of this process; it routes to the embedded engine or the remote
// provider according to the database name and the attachment's provider list.
Firebird::IProvider* provider();

// A status vector for one call sequence. check() throws the server's error, if any.
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
  Firebird::CheckStatusWrapper* get() { return &wrapper_; }
  bool failed() const;
  FbError error() const;
  void check() const {
    if (failed()) throw error();
  }
  void clear() { wrapper_.init(); }

 private:
  Firebird::IStatus* status_;
  Firebird::CheckStatusWrapper wrapper_;
};

// Builds the error for a status vector (gds codes, SQL code, formatted message).
FbError errorFromStatus(Firebird::IStatus* status);
// An error found on the client side (gds code 0, SQL code 0).
[[noreturn]] void throwClientError(const std::string& message);

// Releases a reference-counted interface and nulls the pointer.
template <typename T>
void releaseRef(T*& p) {
  if (p) {
    p->release();
    p = nullptr;
  }
}

// Frees a prepared statement on the server. After a lost connection the free fails; the
// handle is let go of all the same.
inline void freeStatement(Firebird::IStatement* statement) {
  Status st;
  statement->free(&st);
  if (st.failed()) statement->release();
}

// Message buffer helpers.
inline constexpr int kIscDateOffset = 15018;  // ISC_DATE of 1899-12-30 (day 0 is 1858-11-17)

}  // namespace fb::detail
