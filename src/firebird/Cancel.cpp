#include "firebird/Cancel.h"

#include <ibase.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "firebird/Api.h"
#include "platform/StopSignals.h"

namespace fb {

namespace {

using Clock = std::chrono::steady_clock;

struct Call {
  unsigned long long id;
  Firebird::IAttachment* attachment;  // one reference held while listed
  Clock::time_point started;
  // The user's cancel of the work the call belongs to (alive while the call is listed: the
  // work ends after its calls), and whether the work was cancelled already when the call
  // began (a call of its clean-up).
  const platform::WorkCancel* cancel = nullptr;
  bool startedCancelled = false;
  // Begun once a stop signal had come: a call of the clean-up, even when the watcher looks
  // at the calls only after it began.
  bool startedStopped = false;
  Clock::time_point cancelSeen{};
  bool raised = false;
  bool aborted = false;
};

std::mutex g_mutex;
// Held by the watcher from the moment it picks the calls to cancel until its requests are
// sent: a cancel goes to an attachment, not to a call, and one sent late would cut whatever
// call runs there by then.
std::mutex g_sendMutex;
std::list<Call> g_calls;
unsigned long long g_nextId = 0;
std::atomic<bool> g_aborted{false};
std::once_flag g_watcherOnce;

// One request to the engine, made outside the lock: it may take a moment on a slow link.
struct Request {
  Firebird::IAttachment* attachment;  // own reference
  int kind;
};

void send(const std::vector<Request>& requests) {
  for (const Request& r : requests) {
    detail::Status st;
    // A call that ended meanwhile, or a connection already gone, answers with an error that
    // says nothing new.
    r.attachment->cancelOperation(st.get(), r.kind);
    r.attachment->release();
  }
}

// The calls of work the user cancelled: those under way when the cancel came are asked to
// stop and cut after the grace; those the cancelled work starts afterwards (its clean-up) are
// cut only when they hang. True while such a call is still waited for.
bool cutCancelledCalls(Clock::time_point now, std::vector<Request>& requests) {
  bool pending = false;
  for (Call& c : g_calls) {
    if (c.aborted || !c.cancel || !c.cancel->cancelled()) continue;
    if (c.cancelSeen == Clock::time_point{}) {
      c.cancelSeen = now;
      if (!c.startedCancelled) {
        c.raised = true;
        c.attachment->addRef();
        requests.push_back({c.attachment, fb_cancel_raise});
        pending = true;
        continue;
      }
    }
    const Clock::time_point from = c.startedCancelled ? c.started : c.cancelSeen;
    const auto limit = c.startedCancelled ? kCleanupGrace : kCancelGrace;
    if (now - from >= limit) {
      c.aborted = true;
      c.attachment->addRef();
      requests.push_back({c.attachment, fb_cancel_abort});
    } else {
      pending = true;
    }
  }
  return pending;
}

void drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

void watch() {
  const int cancelFd = platform::cancelWakeFd();
  bool cancelsPending = false;
  // Until a stop: woken by a stop signal or a cancel; a cancel is followed every 50 ms until
  // its calls have ended or been cut.
  for (;;) {
    const int stopFd = platform::stopWakeFd();
    pollfd p[2] = {{stopFd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    // Stop signals taken over after the watcher began are looked for now and then.
    const int timeout = cancelsPending ? 50 : stopFd < 0 ? 500 : -1;
    if (::poll(p, 2, timeout) < 0 && errno == EINTR) continue;
    if (p[1].revents & POLLIN) drain(cancelFd);
    if (stopFd >= 0 && (p[0].revents & POLLIN)) break;
    std::vector<Request> requests;
    std::unique_lock sending(g_sendMutex, std::defer_lock);
    {
      std::lock_guard lock(g_mutex);
      cancelsPending = cutCancelledCalls(Clock::now(), requests);
      sending.lock();
    }
    send(requests);
  }
  const Clock::time_point stopAt = Clock::now();
  std::vector<Request> requests;
  {
    std::unique_lock sending(g_sendMutex, std::defer_lock);
    {
      std::lock_guard lock(g_mutex);
      for (Call& c : g_calls) {
        if (c.aborted || c.startedStopped) continue;
        c.raised = true;
        c.attachment->addRef();
        requests.push_back({c.attachment, fb_cancel_raise});
      }
      sending.lock();
    }
    send(requests);
  }
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    requests.clear();
    const Clock::time_point now = Clock::now();
    std::unique_lock sending(g_sendMutex, std::defer_lock);
    {
      std::lock_guard lock(g_mutex);
      for (Call& c : g_calls) {
        if (c.aborted) continue;
        const Clock::time_point from = std::max(c.started, stopAt);
        const auto limit = c.raised    ? kCancelGrace
                           : g_aborted ? kCleanupGraceAfterAbort
                                       : kCleanupGrace;
        if (now - from < limit) continue;
        c.aborted = true;
        g_aborted = true;
        c.attachment->addRef();
        requests.push_back({c.attachment, fb_cancel_abort});
      }
      sending.lock();
    }
    send(requests);
  }
}

void startWatcher() {
  // Started after installStopSignals() (when there are stop signals): they stay blocked in it.
  std::thread(watch).detach();
}

}  // namespace

CallScope::CallScope(Firebird::IAttachment* attachment) {
  if (!attachment) return;
  const platform::WorkCancel* cancel = platform::currentWorkCancel();
  // Nothing could ever wake a watcher without stop signals or a cancellable work.
  if (cancel || platform::stopWakeFd() >= 0) std::call_once(g_watcherOnce, startWatcher);
  attachment->addRef();
  std::lock_guard lock(g_mutex);
  id_ = ++g_nextId;
  Call c{id_, attachment, Clock::now()};
  c.cancel = cancel;
  c.startedCancelled = cancel && cancel->cancelled();
  c.startedStopped = platform::stopRequested();
  g_calls.push_back(c);
}

CallScope::~CallScope() {
  if (id_ == 0) return;
  Firebird::IAttachment* attachment = nullptr;
  bool asked = false;
  {
    std::lock_guard lock(g_mutex);
    for (auto it = g_calls.begin(); it != g_calls.end(); ++it) {
      if (it->id != id_) continue;
      attachment = it->attachment;
      asked = it->raised || it->aborted;
      g_calls.erase(it);
      break;
    }
  }
  // A call the watcher picked ends only once the watcher's request has gone out: sent after
  // the next call on the attachment began (the clean-up's), it would cut that one instead.
  // Reaching an attachment between calls, it is dropped.
  if (asked) {
    const std::lock_guard sent(g_sendMutex);
  }
  if (attachment) attachment->release();
}

bool serverStoppedAnswering() { return g_aborted.load(); }

}  // namespace fb
