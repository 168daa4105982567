/*
 * Decides whether the wizard may start and reports its outcome to the host program. BeginEntry
 * checks the arguments first, and only a valid command line goes on to AcquireStartLock, which
 * looks for the three named locks and then takes the wizard's own. THostLink gives the host its
 * window back and posts one result code, through Finish or, at the latest, through its destructor.
 */
#include "app/logic/Entry.h"

#include <exception>

#include "platform/HostWindow.h"
#include "platform/NamedLock.h"
#include "platform/UserPrompt.h"

QString StartRefusalMessage(TStartRefusal refusal) {
  switch (refusal) {
    case TStartRefusal::None:
      return {};
    case TStartRefusal::BadArguments:
      return QString::fromUtf8(kBadArgumentsMessage);
    case TStartRefusal::AccountingRuns:
      return QString::fromUtf8(kAccountingRunsMessage);
    case TStartRefusal::ToolsRun:
      return QString::fromUtf8(kToolsRunMessage);
    case TStartRefusal::AlreadyRunning:
      return QString::fromUtf8(kAlreadyRunningMessage);
  }
  return {};
}

namespace {

// A lock that cannot be queried counts as absent, so a failing lock system does not keep the
// wizard from starting.
bool lockExists(const char* name) {
  try {
    return NamedLock::exists(QString::fromLatin1(name));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TStartRefusal CheckStartLocks() {
  // The order decides the message when several locks exist: with the accounting and the wizard
  // lock both held, the user reads about accounting.
  if (lockExists(kAccountingLockName)) return TStartRefusal::AccountingRuns;
  if (lockExists(kToolsLockName)) return TStartRefusal::ToolsRun;
  if (lockExists(kWizardLockName)) return TStartRefusal::AlreadyRunning;
  return TStartRefusal::None;
}

THostLink::THostLink(const TCommandLine& line) : line_(line) {
  if (line_.hostWindow != 0) window_ = std::make_unique<HostWindow>(line_.hostWindow);
}

// Reports failure unless Finish ran before, so a successful end has to call Finish itself.
THostLink::~THostLink() { Finish(kHostResultFailed); }

bool THostLink::DisableHost() { return window_ && window_->disable(); }

bool THostLink::Finish(int resultCode) {
  if (finished_) return false;
  // Set before the window calls, so that the destructor does not try again after one of them has
  // thrown.
  finished_ = true;
  if (!window_) return false;
  try {
    window_->enable();
    window_->bringToFront();
    return window_->post(line_.messageNumber, line_.functionId, resultCode);
  } catch (...) {
    return false;  // called from destructors: a failure here must not end the process
  }
}

TEntryStart BeginEntry(const QStringList& arguments) {
  TEntryStart start;
  const TCommandLineParse parsed = ParseCommandLine(arguments);
  if (!parsed.ok()) {
    start.refusal = TStartRefusal::BadArguments;
    showMessage(StartRefusalMessage(start.refusal), PromptIcon::Error);
    // The window is nonzero here only if fields 1 and 2 were valid. For example, "123,45,x" posts
    // message 45 to window 123 with function id 0, as field 3 was not readable.
    if (parsed.status == TCommandLineStatus::NotNumeric && parsed.line.hostWindow != 0) {
      THostLink(parsed.line).Finish(kHostResultFailed);
    }
    return start;
  }
  start.commandLine = parsed.line;

  start.refusal = AcquireStartLock(start.lock);
  if (!start.proceed()) showMessage(StartRefusalMessage(start.refusal), PromptIcon::Information);
  return start;
}

TStartRefusal AcquireStartLock(std::unique_ptr<NamedLock>& lock) {
  lock.reset();
  if (const TStartRefusal refusal = CheckStartLocks(); refusal != TStartRefusal::None)
    return refusal;
  lock = std::make_unique<NamedLock>(QString::fromLatin1(kWizardLockName));
  try {
    // Another wizard may have taken the lock between the check and here; it then runs
    // alone and this one ends like a second start.
    if (!lock->tryAcquire()) {
      lock.reset();
      return TStartRefusal::AlreadyRunning;
    }
  } catch (const std::exception&) {
    // The caller then gets None together with a null lock, so an allowed start does not prove that
    // a lock is held.
    lock.reset();  // a lock that cannot be created does not stop the program
  }
  return TStartRefusal::None;
}
