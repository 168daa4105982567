#pragma once
// Ctrl-C, SIGTERM and SIGHUP as a request to stop, not a death. Killed in the middle of a run
// the programs used to leave the operator's logon entry, a data set marked in use and half
// written temporary files behind; here a signal only records itself, and the run
// stops at its next safe point (a checkpoint between steps, or in the trial balance read
// loop) and closes what it opened on the way out.
//
// installStopSignals() blocks the three signals in the calling thread, and so in every
// thread started after it (call it first thing in main, before Qt or the database client
// start theirs), and one thread of its own takes them with sigwait(): it stores the signal
// number in an atomic and writes one byte to a non-blocking self-pipe, whose read end a GUI
// event loop or a blocking read can wait on. A thread that already ran before (a test
// framework's) gets a handler that does the same two async-signal-safe things. Nothing is
// ever cleared: a second signal during the clean-up changes nothing. Child processes inherit
// the blocked mask; the only one started (the database check) runs to its end and the stop
// follows.
//
// SIGXFSZ is ignored as well, so that a file-size limit makes a write fail with EFBIG (a
// clear write error) instead of silently killing the process.

#include <atomic>

namespace platform {

// Thrown by throwIfStopRequested(). Deliberately not a std::exception: the many
// "catch (const std::exception&)" that turn a failure into a message must not swallow it;
// only catch (...) blocks that clean up and rethrow see it.
class StopRequested {
 public:
  explicit StopRequested(int signalNumber) : signal_(signalNumber) {}
  // The signal received; 0 when the user cancelled the work (WorkCancel below).
  int signalNumber() const { return signal_; }
  bool cancelledByUser() const { return signal_ == 0; }

 private:
  int signal_;
};

// Takes SIGINT, SIGTERM and SIGHUP over as described above and ignores SIGXFSZ. Further
// calls only ignore SIGXFSZ again.
void installStopSignals();
// Ignores SIGXFSZ only.
void ignoreFileSizeSignal();

// The first stop signal received, 0 while none was.
int stopSignal();
inline bool stopRequested() { return stopSignal() != 0; }
// Throws StopRequested when a stop signal was received, or when the work this thread runs
// was cancelled by the user (StopRequested with signal 0).
void throwIfStopRequested();

// The user's Cancel of one piece of work (a progress window's キャンセル or Esc). Unlike a
// stop signal it ends only the work that runs under it, on its own thread, at the same safe
// points where a stop ends a run (throwIfStopRequested, an attach that waits for a server,
// the test pauses); the program goes on. The flag is set from any thread.
class WorkCancel {
 public:
  // Also wakes whoever waits on cancelWakeFd().
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Puts the calling thread's work under `cancel` for the scope's lifetime (not nested).
class WorkCancelScope {
 public:
  explicit WorkCancelScope(const WorkCancel& cancel);
  ~WorkCancelScope();
  WorkCancelScope(const WorkCancelScope&) = delete;
  WorkCancelScope& operator=(const WorkCancelScope&) = delete;
};

// The calling thread runs work that the user may cancel (a WorkCancelScope is active).
bool inCancellableWork();
// The calling thread's WorkCancel, nullptr outside cancellable work.
const WorkCancel* currentWorkCancel();
// The read end of a non-blocking pipe that gets a byte at every cancel of any work (a reader
// drains it and looks at the cancels it cares about).
int cancelWakeFd();
// That work was cancelled.
bool workCancelled();
// A stop signal arrived, or this thread's work was cancelled.
inline bool stopOrCancelRequested() { return stopRequested() || workCancelled(); }

// The read end of the self-pipe: readable once a stop signal was received (never drained
// here; a reader that drains it must remember that it fired). -1 before installStopSignals().
int stopWakeFd();

// Sleeps for the given time, or less when a stop signal arrives; false when one has.
bool sleepUnlessStopped(int milliseconds);

// 128 + the signal number, the shell's convention (130 for SIGINT).
int exitCodeForSignal(int signalNumber);
// "SIGINT", "SIGTERM", "SIGHUP", else "シグナル".
const char* signalName(int signalNumber);

// Test seam, inert unless KALDEO_TEST_PAUSE_AT_ROW=N is set: called once for every trial
// balance row read, it pauses at the row numbered N (from 0, counted over all the reads of
// the process, so a test can also stop the second data set of a batch): it creates the file
// named by KALDEO_TEST_PAUSE_FILE (the test's handshake) and waits until a stop signal
// arrives (or the work is cancelled) or the test removes that file (at most a minute), so that the
// test delivers its signal, or breaks the connection, at a known point.
void pauseForTestAtRow();

// Test seam, inert unless KALDEO_TEST_PAUSE_AT names this point: creates the file named by
// KALDEO_TEST_PAUSE_FILE (the test's handshake, holding the process id) and waits until the
// test removes it again, or a stop signal arrives (or the work is cancelled), at most a minute; so
// that a test can change the world at a known point of the run (take the target folder away in the
// middle of a save). Points: "intermediate-file" (the new file's bytes are written under their
// temporary name, not yet in the target's place), "store-back" (a received shared data set is about
// to be checked and stored back; its database is closed).
void pauseForTestAt(const char* point);

}  // namespace platform
