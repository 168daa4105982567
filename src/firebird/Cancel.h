#pragma once
// Stopping a run that waits inside the client library. A stop signal (platform/StopSignals.h)
// only records itself; a thread blocked in a fetch from a server that froze would never look
// at it. So every engine call that may wait on the server is marked while it runs, and one
// watcher thread, woken by the stop signal's self-pipe, asks the engine to cancel the calls
// then in progress (fb_cancel_raise: the call fails with "operation was cancelled"), those
// begun before the signal: one begun after it is the clean-up's, also when the watcher wakes
// only later. A server that does not answer that within a short grace gets its connection
// cut (fb_cancel_abort: the call fails as a lost connection). From then on, once the server
// has been found not answering, the calls of the clean-up are cut after a shorter grace and a
// new attachment over TCP is refused at once: the run ends through its normal clean-up within
// seconds.
//
// The user's cancel of one piece of work (platform::WorkCancel) does the same to the calls of
// that work only: those under way are asked to stop and cut after the grace, those its
// clean-up starts afterwards are cut when they hang beyond the clean-up's grace. Other calls
// and later attachments are left alone.
#include <chrono>

namespace Firebird {
class IAttachment;
}

namespace fb {

// Marks one engine call on an attachment as in progress for its lifetime (not copyable).
// Starts the watcher on first use when the stop signals are installed.
class CallScope {
 public:
  explicit CallScope(Firebird::IAttachment* attachment);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  unsigned long long id_ = 0;
};

// True once the watcher had to cut a connection after a stop: the server did not answer.
bool serverStoppedAnswering();

// How long a cancelled call may take to come back before its connection is cut, and the same
// for the calls of the clean-up once a server was found not answering.
inline constexpr std::chrono::milliseconds kCancelGrace{700};
inline constexpr std::chrono::milliseconds kCleanupGraceAfterAbort{300};
// A clean-up call on a server that answered the cancel still ends within this.
inline constexpr std::chrono::milliseconds kCleanupGrace{5000};

}  // namespace fb
