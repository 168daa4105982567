#pragma once
// The program entry's part before the wizard form exists, and the host's side of the run.
//
// The wizard never runs beside the accounting product, its tool program or another
// linking wizard of the family: each of them holds a named lock while it runs. The
// command line is checked before anything else, so that a malformed start touches
// nothing. The host window (when the host started the wizard) is disabled while the
// wizard runs and, however the run ends, enabled, raised and told the result code.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "app/logic/CommandLine.h"
#include "platform/NamedLock.h"

class HostWindow;

// Named locks of the family.
inline constexpr char kAccountingLockName[] = "PELINOR000";  // the accounting product
inline constexpr char kToolsLockName[] = "PELINOR_TOOLS";    // the product's tool program
inline constexpr char kWizardLockName[] = "KALDEO_RENDO";    // a linking wizard

inline constexpr char kAccountingRunsMessage[] =
    "MERLOQ財務が起動しています。同時に起動することは出来ません。";
inline constexpr char kToolsRunMessage[] =
    "MERLOQ財務ツールが起動しています。同時に起動することは出来ません。";
inline constexpr char kAlreadyRunningMessage[] = "アプリケーションは既に起動しています。";

// The application's title before the form has its own caption.
inline constexpr char kEntryTitle[] = "連動ﾃﾞｰﾀの作成";

// Result codes reported to the host.
enum : int { kHostResultCreated = 0, kHostResultCancelled = 1, kHostResultFailed = 2 };

enum class TStartRefusal {
  None,
  BadArguments,    // two or more arguments, or fields 1 to 3 not numbers
  AccountingRuns,  // "PELINOR000" exists
  ToolsRun,        // "PELINOR_TOOLS" exists
  AlreadyRunning,  // "KALDEO_RENDO" exists
};

// The message of a refusal (empty for None).
QString StartRefusalMessage(TStartRefusal refusal);

// Opens the three locks in order and names the first that exists. A lock that cannot be
// opened at all (an unusable runtime folder) counts as not existing, like a mutex that
// cannot be opened.
TStartRefusal CheckStartLocks();
// CheckStartLocks, then "KALDEO_RENDO" taken into lock, to be held while the program runs.
// Another program that took it between the check and here refuses like a second start; a
// lock that cannot be created leaves lock null and does not stop the program.
TStartRefusal AcquireStartLock(std::unique_ptr<NamedLock>& lock);

// The host's side of one run: the window from the command line, disabled while the
// wizard runs, and the notification at the end. Window 0 means no host: nothing happens.
class THostLink {
 public:
  explicit THostLink(const TCommandLine& line);
  ~THostLink();  // finishes with code 2 when Finish was never called
  THostLink(const THostLink&) = delete;
  THostLink& operator=(const THostLink&) = delete;

  const TCommandLine& commandLine() const { return line_; }
  // Lays the overlay over the host window; false when there is no host or it is gone.
  bool DisableHost();
  // Enables the host again, brings it to the front and posts (message number, function id,
  // result code) to it. Runs once; never throws; true when the message was posted.
  bool Finish(int resultCode);
  bool finished() const { return finished_; }
  HostWindow* window() const { return window_.get(); }

 private:
  TCommandLine line_;
  std::unique_ptr<HostWindow> window_;
  bool finished_ = false;
};

// What the entry decided before the form is created.
struct TEntryStart {
  TStartRefusal refusal = TStartRefusal::None;
  TCommandLine commandLine;
  // "KALDEO_RENDO", held while the wizard runs; a lock that could not be created does not
  // stop the program (then this is not held).
  std::unique_ptr<NamedLock> lock;
  bool proceed() const { return refusal == TStartRefusal::None; }
};

// The command line first (two or more arguments, or fields 1 to 3 not numbers, end the
// program with "不正な引数が渡されました。..."; when the host's window and message number
// could be read it is told result code 2), then the three locks. A refusal shows its
// message (error box for the arguments, information for the locks) and leaves proceed()
// false: the caller ends at once. Otherwise the wizard's lock is created.
TEntryStart BeginEntry(const QStringList& arguments);
