/*
 * Checks a lock that is known by name and shared between processes through a file under
 * XDG_RUNTIME_DIR. Each test points that variable at its own temporary folder, so it does not meet
 * the locks of a running program. A forked child plays the other holder and is killed to show that
 * the name becomes free without any clean-up.
 */
#include "platform/NamedLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "TempDir.h"

namespace {

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    oldRuntime_ = old ? old : "";
    // Kept apart from the text, since a variable set to nothing and one not set at all must be put
    // back differently.
    hadRuntime_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_) {
      ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // A child process that takes the lock, reports, and waits to be killed.
  pid_t startHolder(const QString& name) {
    // The pipe makes the parent wait until the child has tried the lock; without it the parent
    // could look too early.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      NamedLock lock(name);
      const char ok = lock.tryAcquire() ? '1' : '0';
      // Leaves with _exit so that the child does not run the test program's own exit handlers.
      if (::write(fds[1], &ok, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char answer = 0;
    EXPECT_EQ(::read(fds[0], &answer, 1), 1);
    ::close(fds[0]);
    EXPECT_EQ(answer, '1');
    return pid;
  }

  TempDir dir{"lock"};
  std::string oldRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(NamedLockTest, ALiveHolderBlocksOthersAndAKilledOneFreesTheName) {
  const pid_t child = startHolder("PELINOR000");
  EXPECT_TRUE(NamedLock::exists("PELINOR000"));
  EXPECT_FALSE(NamedLock::exists("PELINOR_TOOLS"));
  NamedLock mine("PELINOR000");
  EXPECT_FALSE(mine.tryAcquire());
  EXPECT_FALSE(mine.held());

  ASSERT_EQ(::kill(child, SIGKILL), 0);  // no clean-up runs: the kernel drops the lock
  int status = 0;
  // Waiting for the child ensures that it is really gone, and its lock with it, before the name is
  // tried again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  EXPECT_FALSE(NamedLock::exists("PELINOR000"));
  EXPECT_TRUE(mine.tryAcquire());
  EXPECT_TRUE(NamedLock::exists("PELINOR000"));
  NamedLock second("PELINOR000");
  EXPECT_FALSE(second.tryAcquire());  // a second holder in the same process is refused too
  mine.release();
  EXPECT_FALSE(NamedLock::exists("PELINOR000"));
}

TEST_F(NamedLockTest, NamesStayInsideTheRuntimeFolder) {
  for (const QString& name : {QStringLiteral("../escape"), QStringLiteral("a/b"),
                              QStringLiteral("名前"), QStringLiteral(".hidden")}) {
    const auto file = NamedLock::lockFile(name);
    EXPECT_EQ(file.parent_path(), dir.path() / "kaldeo") << file;
    NamedLock lock(name);
    EXPECT_TRUE(lock.tryAcquire());
    EXPECT_TRUE(NamedLock::exists(name));
  }
  // If the slash became "%2F" while a percent sign was left alone, both names would share one lock
  // file.
  EXPECT_NE(NamedLock::lockFile("a/b"), NamedLock::lockFile("a%2Fb"));
}

TEST_F(NamedLockTest, AFolderOthersCanWriteIsRefused) {
  const auto folder = dir.path() / "kaldeo";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the umask, so 0777 there could end as 0755; chmod sets
  // it exactly.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  NamedLock lock("KALDEO_RENDO");
  EXPECT_THROW(lock.tryAcquire(), NamedLockError);
}

}  // namespace
