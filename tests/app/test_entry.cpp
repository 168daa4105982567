/*
 * Checks how BeginEntry turns the arguments and the locks already held into a start that may
 * proceed, with the wizard's lock in start.lock, or into a refusal with one message box. The
 * fixture redirects the runtime folder and collects the boxes in prompt.shown, so a case reads the
 * decision from the returned TEntryStart and its side effects from the prompt and the lock. Most
 * locks are held inside the test process; one test forks a child to hold the wizard's lock from
 * outside. The last test covers THostLink without a host.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "TempDir.h"
#include "app/logic/Entry.h"
#include "platform/NamedLock.h"
#include "platform/UserPrompt.h"

namespace {

// Every test gets its own runtime folder, so that no other test run, and no wizard of
// the person running the tests, holds the family's locks.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer getenv returned. Whether
    // the variable existed is kept apart from its text, because a variable set to an empty string
    // must come back as empty, not as unset.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) oldRuntime_ = old;
    hadRuntime_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_)
      ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  static bool wizardLockExists() { return NamedLock::exists(kWizardLockName); }

  TempDir dir_{"entry"};
  std::string oldRuntime_;
  bool hadRuntime_ = false;
  ScriptedPrompt prompt;
  // Declared after prompt so that it is destroyed first, while the prompt it points to still
  // exists.
  ScopedUserPrompt scoped{&prompt};
};

TEST_F(EntryTest, PlainStartTakesTheWizardLockForTheRun) {
  {
    // The inner block ends the life of start, and with it the lock it owns, before the final
    // check.
    TEntryStart start = BeginEntry({});
    ASSERT_TRUE(start.proceed());
    EXPECT_TRUE(prompt.shown.empty());
    ASSERT_TRUE(start.lock && start.lock->held());
    EXPECT_FALSE(start.commandLine.hasArgument);
    EXPECT_TRUE(wizardLockExists());
  }
  EXPECT_FALSE(wizardLockExists());  // released at the end of the run
}

TEST_F(EntryTest, HostStartCarriesTheCommandLine) {
  TEntryStart start = BeginEntry({"0,49374,5,/tmp/chukan.xml"});
  ASSERT_TRUE(start.proceed());
  EXPECT_TRUE(start.commandLine.hasArgument);
  EXPECT_EQ(start.commandLine.messageNumber, 49374);
  EXPECT_EQ(start.commandLine.functionId, 5);
  EXPECT_EQ(start.commandLine.hostTargetFile, "/tmp/chukan.xml");
}

struct LockCase {
  const char* name;
  // Taken in this order by the test, so a row can acquire locks in a different order from the one
  // BeginEntry checks them in.
  std::vector<const char*> held;
  TStartRefusal refusal;
  const char* message;
};

class EntryLockTable : public EntryTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(EntryLockTable, RefusesWithTheMessageOfTheFirstLockHeld) {
  const LockCase& c = GetParam();
  // Keeps every lock held until clear(); growing the vector moves the pointers, not the locks.
  std::vector<std::unique_ptr<NamedLock>> locks;
  for (const char* name : c.held) {
    locks.push_back(std::make_unique<NamedLock>(name));
    ASSERT_TRUE(locks.back()->tryAcquire());
  }
  TEntryStart start = BeginEntry({});
  EXPECT_FALSE(start.proceed());
  EXPECT_EQ(start.refusal, c.refusal);
  EXPECT_FALSE(start.lock);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(c.message));
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Information);
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
  // The refused start created nothing: the wizard's lock exists only if the test holds it.
  locks.clear();
  EXPECT_FALSE(wizardLockExists());
}

// The last two rows fix the precedence: accounting product, then tools, then wizard. In
// product_before_tools the tools lock is acquired first, yet AccountingRuns is expected, so
// acquisition order must not matter.
const LockCase kLockCases[] = {
    {"accounting_product", {"PELINOR000"}, TStartRefusal::AccountingRuns, kAccountingRunsMessage},
    {"product_tools", {"PELINOR_TOOLS"}, TStartRefusal::ToolsRun, kToolsRunMessage},
    {"another_wizard", {"KALDEO_RENDO"}, TStartRefusal::AlreadyRunning, kAlreadyRunningMessage},
    {"product_before_tools",
     {"PELINOR_TOOLS", "PELINOR000"},
     TStartRefusal::AccountingRuns,
     kAccountingRunsMessage},
    {"tools_before_wizard",
     {"KALDEO_RENDO", "PELINOR_TOOLS"},
     TStartRefusal::ToolsRun,
     kToolsRunMessage},
};

INSTANTIATE_TEST_SUITE_P(Cases, EntryLockTable, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryTest, TwoArgumentsAreRefusedBeforeAnyLockIsLookedAt) {
  // With valid arguments this lock would give AccountingRuns; getting BadArguments instead shows
  // that the arguments are judged first.
  NamedLock product("PELINOR000");
  ASSERT_TRUE(product.tryAcquire());
  TEntryStart start = BeginEntry({"1,2,5,/tmp/a.xml", "extra"});
  EXPECT_EQ(start.refusal, TStartRefusal::BadArguments);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text,
            "不正な引数が渡されました。\r\rアプリケーションを強制終了します。");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  EXPECT_FALSE(wizardLockExists());
}

TEST_F(EntryTest, NonNumericFieldsAreRefusedWithTheSameMessageAndTouchNothing) {
  // Each argument spoils one of the three numeric fields in turn; the last uses a kanji numeral,
  // which must not count as a number.
  for (const char* arg : {"abc,1,5,/tmp/a.xml", "0,x,5,/tmp/a.xml", "0,1,五,/tmp/a.xml"}) {
    prompt.shown.clear();
    TEntryStart start = BeginEntry({arg});
    EXPECT_EQ(start.refusal, TStartRefusal::BadArguments) << arg;
    ASSERT_EQ(prompt.shown.size(), 1u) << arg;
    EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(kBadArgumentsMessage));
    EXPECT_FALSE(wizardLockExists());
  }
}

// A second start while another process runs the wizard: refused, and the first one keeps
// its lock. Once that process is gone (however it ended), a start works again.
TEST_F(EntryTest, SecondStartBesideARunningWizardProcess) {
  // The child reports over ready whether it got the lock. Nothing is ever written to quit: closing
  // its write end is the signal to leave. The child must therefore close its own copy of quit[1],
  // or its read would never see the end of the pipe.
  int ready[2], quit[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(quit), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(quit[1]);
    NamedLock lock(kWizardLockName);
    const char ok = lock.tryAcquire() ? '1' : '0';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(3);
    char c;
    while (::read(quit[0], &c, 1) > 0) {
    }
    ::_exit(0);  // the kernel drops the lock with the process
  }
  ::close(ready[1]);
  ::close(quit[0]);
  char ok = 0;
  // Blocks until the child has tried the lock, so the second start cannot run too early. As the
  // parent has closed its copy of ready[1], a child that dies silently gives 0 here instead of a
  // hang.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');

  {
    TEntryStart second = BeginEntry({});
    EXPECT_EQ(second.refusal, TStartRefusal::AlreadyRunning);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "アプリケーションは既に起動しています。");
  }
  EXPECT_TRUE(wizardLockExists());  // the first instance is not disturbed

  ::close(quit[1]);
  int status = 0;
  // Once waitpid returns, the child is gone and its lock with it, so the third start does not race
  // against its exit.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);

  TEntryStart third = BeginEntry({});
  EXPECT_TRUE(third.proceed());
}

TEST_F(EntryTest, HostLinkWithoutHostDoesNothing) {
  TCommandLine line;
  line.functionId = 5;
  THostLink link(line);
  EXPECT_FALSE(link.DisableHost());
  // Finish returns false as there is no host to tell, but the link still counts as finished.
  EXPECT_FALSE(link.Finish(kHostResultCreated));
  EXPECT_TRUE(link.finished());
  EXPECT_FALSE(link.Finish(kHostResultFailed));  // once only
}

}  // namespace
