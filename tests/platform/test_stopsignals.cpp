// Stop signals are recorded, not deadly, and a file-size limit is a write error.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "TempDir.h"
#include "platform/FileUtils.h"
#include "platform/StopSignals.h"

namespace {

bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// The user's cancel of one piece of work ends that work at its safe points, on its own thread
// only: the program and other threads' work go on. (Before the test below: no signal yet.)
TEST(StopSignals, ACancelEndsOnlyTheWorkUnderIt) {
  platform::WorkCancel cancel;
  bool otherSawIt = true;
  std::thread work([&] {
    const platform::WorkCancelScope scope(cancel);
    EXPECT_TRUE(platform::inCancellableWork());
    EXPECT_NO_THROW(platform::throwIfStopRequested());
    cancel.cancel();
    EXPECT_TRUE(platform::stopOrCancelRequested());
    try {
      platform::throwIfStopRequested();
      ADD_FAILURE() << "no cancel thrown";
    } catch (const platform::StopRequested& s) {
      EXPECT_TRUE(s.cancelledByUser());
      EXPECT_EQ(s.signalNumber(), 0);
    }
    std::thread other([&] { otherSawIt = platform::stopOrCancelRequested(); });
    other.join();
  });
  work.join();
  EXPECT_FALSE(otherSawIt);
  EXPECT_FALSE(platform::inCancellableWork());
  EXPECT_FALSE(platform::stopOrCancelRequested());
  EXPECT_NO_THROW(platform::throwIfStopRequested());
}

// One test: the signal state is the process's own and is never cleared.
TEST(StopSignals, TheFirstSignalIsKeptAndWakesTheLoop) {
  EXPECT_EQ(platform::stopWakeFd(), -1);
  platform::installStopSignals();
  ASSERT_GE(platform::stopWakeFd(), 0);
  EXPECT_FALSE(platform::stopRequested());
  EXPECT_NO_THROW(platform::throwIfStopRequested());
  EXPECT_FALSE(readable(platform::stopWakeFd(), 0));

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);  // the process survives it
  ASSERT_TRUE(readable(platform::stopWakeFd(), 5000));
  EXPECT_EQ(platform::stopSignal(), SIGTERM);
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);  // a second signal changes nothing
  ::usleep(100 * 1000);
  EXPECT_EQ(platform::stopSignal(), SIGTERM);
  try {
    platform::throwIfStopRequested();
    ADD_FAILURE() << "no stop thrown";
  } catch (const platform::StopRequested& s) {
    EXPECT_EQ(s.signalNumber(), SIGTERM);
  }
  EXPECT_EQ(platform::exitCodeForSignal(SIGINT), 130);
  EXPECT_EQ(platform::exitCodeForSignal(SIGTERM), 143);
  EXPECT_STREQ(platform::signalName(SIGHUP), "SIGHUP");
}

// Under a file-size limit the kernel sends SIGXFSZ, whose default ends the process without
// a word; ignored, the write fails with EFBIG and the save reports it.
TEST(StopSignals, AFileSizeLimitIsAWriteError) {
  TempDir dir;
  const std::filesystem::path target = dir.path() / "big.xml";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::ignoreFileSizeSignal();
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const fileutil::AtomicWriteResult r =
        fileutil::writeFileAtomically(target, std::string(64 * 1024, 'x'));
    const bool clear = r.stage == fileutil::AtomicWriteResult::Stage::Write && !r.reason.isEmpty();
    ::_exit(clear ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure is the write's, with its reason";
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file is left";
}

}  // namespace
