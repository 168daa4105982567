#include "firebird/Cancel.h"

#include <ibase.h>
#include <poll.h>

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
  bool raised = false;
  bool aborted = false;
};

std::mutex g_mutex;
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

void watch(int wakeFd) {
  pollfd p{wakeFd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  const Clock::time_point stopAt = Clock::now();
  std::vector<Request> requests;
  {
    std::lock_guard lock(g_mutex);
    for (Call& c : g_calls) {
      c.raised = true;
      c.attachment->addRef();
      requests.push_back({c.attachment, fb_cancel_raise});
    }
  }
  send(requests);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    requests.clear();
    const Clock::time_point now = Clock::now();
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
    }
    send(requests);
  }
}

void startWatcher() {
  const int fd = platform::stopWakeFd();
  if (fd < 0) return;  // no stop signals in this process: nothing to wake the watcher
  // Started after installStopSignals(): the stop signals stay blocked in it.
  std::thread(watch, fd).detach();
}

}  // namespace

CallScope::CallScope(Firebird::IAttachment* attachment) {
  if (!attachment) return;
  std::call_once(g_watcherOnce, startWatcher);
  attachment->addRef();
  std::lock_guard lock(g_mutex);
  id_ = ++g_nextId;
  g_calls.push_back({id_, attachment, Clock::now()});
}

CallScope::~CallScope() {
  if (id_ == 0) return;
  Firebird::IAttachment* attachment = nullptr;
  {
    std::lock_guard lock(g_mutex);
    for (auto it = g_calls.begin(); it != g_calls.end(); ++it) {
      if (it->id != id_) continue;
      attachment = it->attachment;
      g_calls.erase(it);
      break;
    }
  }
  if (attachment) attachment->release();
}

bool serverStoppedAnswering() { return g_aborted.load(); }

}  // namespace fb
