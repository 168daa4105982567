#include "platform/ShareLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pid of a process that has ended: nothing runs under it for the test's moment.
pid_t deadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

void writeHolder(const fs::path& p, const std::string& computer, long pid, long long time) {
  std::ofstream(p, std::ios::binary)
      << "computer=" << computer << "\npid=" << pid << "\ntime=" << time << "\n";
}

void makeOld(const fs::path& p, long seconds) {
  const time_t then = std::time(nullptr) - seconds;
  const utimbuf times{then, then};
  ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

TEST(ShareLockTest, OneHolderAtATimeAndTheLockAlwaysNamesIt) {
  TempDir dir("sharelock");
  platform::ShareLock a, b;
  ASSERT_TRUE(a.tryAcquire(dir.path(), QStringLiteral("PC-A")));
  // The lock is never there without its holder's name, process and time.
  const std::string content = slurp(dir / platform::kShareLockName);
  EXPECT_NE(content.find("computer=PC-A\n"), std::string::npos) << content;
  EXPECT_NE(content.find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
  EXPECT_NE(content.find("time="), std::string::npos);

  EXPECT_FALSE(b.tryAcquire(dir.path(), QStringLiteral("PC-B")));
  EXPECT_TRUE(b.error().isEmpty());
  EXPECT_EQ(b.holderComputer(), QStringLiteral("PC-A"));
  a.release();
  EXPECT_TRUE(b.tryAcquire(dir.path(), QStringLiteral("PC-B")));
  b.release();
  // Nothing of the lock's stays in the folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ShareLockTest, WhatKilledHoldersLeftIsClearedAndTheirLockTakenOver) {
  TempDir dir("sharelock");
  const fs::path lock = dir / platform::kShareLockName;
  const std::string prefix = std::string(platform::kShareLockName);
  const long long now = std::time(nullptr);
  const auto pending = [&](const char* computer, long pid) {
    return dir / (platform::shareLockPendingPrefix(QString::fromLatin1(computer), pid) + "1");
  };
  // Killed on this computer: its lock, a file it had not yet linked into place (killed before
  // it wrote a byte, so only the name tells) and a stale lock it had set aside.
  const pid_t dead = deadPid();
  writeHolder(lock, "PC-A", dead, now);
  std::ofstream(pending("pc-a", dead), std::ios::binary);
  writeHolder(dir / (prefix + ".stale.2"), "PC-A", dead, now);
  // A live process's pending file on this computer, and another computer's: both may still
  // be linked. An old one never will be.
  std::ofstream(pending("PC-A", ::getppid()), std::ios::binary);
  std::ofstream(pending("PC-B", dead), std::ios::binary);
  std::ofstream(pending("PC-C", dead), std::ios::binary);
  makeOld(pending("PC-C", dead), 120);

  platform::ShareLock a;
  ASSERT_TRUE(a.tryAcquire(dir.path(), QStringLiteral("PC-A"))) << a.error().toStdString();
  EXPECT_NE(slurp(lock).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(pending("PC-A", dead)));
  EXPECT_FALSE(fs::exists(dir / (prefix + ".stale.2")));
  EXPECT_TRUE(fs::exists(pending("PC-A", ::getppid())));
  EXPECT_TRUE(fs::exists(pending("PC-B", dead)));
  EXPECT_FALSE(fs::exists(pending("PC-C", dead)));
}

TEST(ShareLockTest, AnotherComputersFreshLockIsRefusedAndAnOldOneTakenOver) {
  TempDir dir("sharelock");
  const fs::path lock = dir / platform::kShareLockName;
  const long long now = std::time(nullptr);
  writeHolder(lock, "PC-B", 12345, now);
  platform::ShareLock a;
  EXPECT_FALSE(a.tryAcquire(dir.path(), QStringLiteral("PC-A")));
  EXPECT_EQ(a.holderComputer(), QStringLiteral("PC-B"));
  EXPECT_TRUE(a.holder().contains(QStringLiteral("12345")));

  writeHolder(lock, "PC-B", 12345, now - platform::kShareLockStaleSeconds - 60);
  EXPECT_TRUE(a.tryAcquire(dir.path(), QStringLiteral("PC-A")));
}

}  // namespace
