#include "platform/StopSignals.h"
#include "platform/EnvVars.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::atomic<int> g_signal{0};
int g_wakeRead = -1;
int g_wakeWrite = -1;
std::once_flag g_installOnce;

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// Async-signal-safe: an atomic and a write to a non-blocking pipe.
void record(int sig) {
  const int savedErrno = errno;
  int none = 0;
  g_signal.compare_exchange_strong(none, sig);  // the first one counts; later ones change nothing
  if (g_wakeWrite >= 0) {
    const char byte = 1;
    // A full pipe already says all there is to say.
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
  }
  errno = savedErrno;
}

extern "C" void onStopSignal(int sig) { record(sig); }

// The one thread that receives the stop signals, synchronously. Every thread started after
// installStopSignals() keeps them blocked: a handler run on an engine thread interrupts its
// waits, and the embedded engine was seen to spin forever in the detach that followed. The
// handler itself is only for threads that already ran before (a test framework's).
void receiveStopSignals(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (::sigwait(&set, &sig) == 0) record(sig);
  }
}

void install() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
  }
  const sigset_t set = stopSet();
  struct sigaction act {};
  act.sa_handler = onStopSignal;
  act.sa_mask = set;
  act.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &act, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(receiveStopSignals, set).detach();
}

}  // namespace

void ignoreFileSizeSignal() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGXFSZ, &ign, nullptr);
}

void installStopSignals() {
  std::call_once(g_installOnce, install);
  ignoreFileSizeSignal();
}

int stopSignal() { return g_signal.load(); }

namespace {
thread_local const WorkCancel* t_cancel = nullptr;

int g_cancelRead = -1;
int g_cancelWrite = -1;
std::once_flag g_cancelPipeOnce;

void makeCancelPipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_cancelRead = fds[0];
    g_cancelWrite = fds[1];
  }
}
}  // namespace

void throwIfStopRequested() {
  if (const int s = g_signal.load()) throw StopRequested(s);
  if (workCancelled()) throw StopRequested(0);
}

int cancelWakeFd() {
  std::call_once(g_cancelPipeOnce, makeCancelPipe);
  return g_cancelRead;
}

void WorkCancel::cancel() {
  cancelled_.store(true);
  std::call_once(g_cancelPipeOnce, makeCancelPipe);
  if (g_cancelWrite >= 0) {
    const char byte = 1;
    // A full pipe already says that there is something to look at.
    [[maybe_unused]] const ssize_t n = ::write(g_cancelWrite, &byte, 1);
  }
}

const WorkCancel* currentWorkCancel() { return t_cancel; }

WorkCancelScope::WorkCancelScope(const WorkCancel& cancel) { t_cancel = &cancel; }
WorkCancelScope::~WorkCancelScope() { t_cancel = nullptr; }

bool inCancellableWork() { return t_cancel != nullptr; }
bool workCancelled() { return t_cancel != nullptr && t_cancel->cancelled(); }

int stopWakeFd() { return g_wakeRead; }

bool sleepUnlessStopped(int milliseconds) {
  if (stopRequested()) return false;
  pollfd p{g_wakeRead, POLLIN, 0};
  ::poll(&p, g_wakeRead >= 0 ? 1 : 0, milliseconds);
  return !stopRequested();
}

int exitCodeForSignal(int signalNumber) { return 128 + signalNumber; }

const char* signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "シグナル";
  }
}

void pauseForTestAtRow() {
  static const long pauseRow = [] {
    const char* v = envvars::get(envvars::kPauseAtRow);
    return v ? std::atol(v) : -1L;
  }();
  if (pauseRow < 0) return;
  static long rowsRead = 0;  // the reading thread's count over every read of the process
  if (rowsRead++ != pauseRow) return;
  const char* file = envvars::get(envvars::kPauseFile);
  const bool handshake = file != nullptr;
  if (handshake) {
    if (FILE* f = std::fopen(file, "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
      std::fclose(f);
    }
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!stopOrCancelRequested() && std::chrono::steady_clock::now() < until) {
    // The test removes the file to let the read go on (after breaking something meanwhile).
    if (handshake && ::access(file, F_OK) != 0) break;
    pollfd p{g_wakeRead, POLLIN, 0};
    ::poll(&p, g_wakeRead >= 0 ? 1 : 0, 200);
  }
}

void pauseForTestAt(const char* point) {
  const char* wanted = envvars::get(envvars::kPauseAt);
  if (!wanted || !point || std::strcmp(wanted, point) != 0) return;
  const char* file = envvars::get(envvars::kPauseFile);
  if (!file) return;
  if (FILE* f = std::fopen(file, "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
    std::fclose(f);
  } else {
    return;  // no handshake possible: never wait for nothing
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!stopOrCancelRequested() && ::access(file, F_OK) == 0 &&
         std::chrono::steady_clock::now() < until) {
    pollfd p{g_wakeRead, POLLIN, 0};
    ::poll(&p, g_wakeRead >= 0 ? 1 : 0, 50);
  }
}

}  // namespace platform
