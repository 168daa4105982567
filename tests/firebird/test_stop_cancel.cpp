// A stop signal while the engine works on a long statement: the statement is cancelled at once
// and fails with "operation was cancelled", instead of the stop waiting for its end. The
// connection stays usable for the clean-up.
#include <gtest/gtest.h>
#include <ibase.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "FbTestDatabase.h"
#include "firebird/Api.h"
#include "firebird/Cancel.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/StopSignals.h"

namespace {

TEST(StopCancel, AStopSignalCancelsTheStatementInProgress) {
  // Before any thread of the engine: the stop signals go to the program's own receiver.
  platform::installStopSignals();
  fbtest::TempDatabase tdb("stopcancel");
  auto db = tdb.connect();
  fb::Transaction tr(*db, fb::TransactionKind::Snapshot);
  tr.start();
  fb::Query q(tr);
  // Many millions of rows to count: far longer than the test waits.
  q.setSql(
      "SELECT COUNT(*) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B CROSS JOIN RDB$FIELDS C "
      "CROSS JOIN RDB$FIELDS D");
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(::getpid(), SIGTERM);
  });
  const auto started = std::chrono::steady_clock::now();
  long code = 0;
  try {
    q.execQuery();
  } catch (const fb::FbError& e) {
    code = e.gdsCode();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  stopper.join();
  std::printf("statement ended %lld ms after it started (the stop came at 300 ms)\n",
              static_cast<long long>(took.count()));
  EXPECT_TRUE(platform::stopRequested());
  EXPECT_EQ(code, fb::gds::cancelled);
  // The engine answered the cancel: nothing had to be cut, and the clean-up still works.
  EXPECT_FALSE(fb::serverStoppedAnswering());
  q.close();
  tr.rollback();
  db->disconnect();
}

// What the watcher rests on when it lets a call end only after its cancel has gone out: a
// cancel that reaches an attachment between two calls is dropped, and the next call runs.
TEST(StopCancel, ACancelBetweenCallsIsDropped) {
  fbtest::TempDatabase tdb("latecancel");
  auto db = tdb.connect();
  fb::Transaction tr(*db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::detail::Status st;
  db->handle()->cancelOperation(st.get(), fb_cancel_raise);
  fb::Query q(tr);
  q.setSql("SELECT COUNT(*) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B");
  EXPECT_NO_THROW(q.execQuery());
  q.close();
  tr.commit();
  db->disconnect();
}

}  // namespace
