#pragma once
// The one way a received shared data set leaves this computer, in the wizard, in the data
// selection dialog's "共有保管" and in kaldeo-export alike: checked and stored back, or, when
// it was refused right after its receive, released without copying anything back.
// The share holds the office's only other copy of the books: a local copy that cannot be
// opened, or that the data check finds damaged, must never replace it.
#include <QString>
#include <filesystem>
#include <functional>

class TDM;
class ISharedDataExchange;
struct TSharedPathInfo;

struct TStoreBackVerdict {
  bool sound = true;
  QString reason;   // why not, with the folder, for the message and the report
  QString message;  // the whole message to show: what happened and what to do
};

// The data set of folder and each of its merged or distributed member data sets: already
// marked damaged, not attachable, or failing the data check (run whatever the data-check
// setting says, quiet) makes it unsound. The data check marks what it finds damaged.
// automatic: the wizard's and the tool's own store back, worded so in the message.
TStoreBackVerdict CheckBeforeStoreBack(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                       const std::filesystem::path& folder, bool automatic = true);

// What a store back or a release did.
struct TStoreBackResult {
  int sent = 0;          // 1: stored back (or released)
  bool unsound = false;  // refused by CheckBeforeStoreBack
  QString outcome;       // "stored", "released", "refused" or "failed"; empty: nothing asked
  QString reason;        // short, for a report
  QString message;       // to show when it did not succeed: what happened and what to do
};

struct TStoreBackSteps {
  bool automatic = true;
  // Asked once the check has passed; false leaves everything as it is (outcome empty).
  std::function<bool()> confirm;
  // Runs the copy (under a progress display); the copy is run directly without it.
  std::function<int(const std::function<int()>&)> around;
};

// Checks the local copy of info, then stores it back through shared.Send.
TStoreBackResult StoreBackSharedData(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                     const TSharedPathInfo& info,
                                     const TStoreBackSteps& steps = {});

// A data set received in this same run and then refused (no rights for the operator, a data
// version this program does not read, a database that does not open): nothing was done with
// it, so nothing is copied back. The share keeps its bytes and becomes free, the data list
// row says not received.
TStoreBackResult ReleaseSharedData(ISharedDataExchange& shared, const TSharedPathInfo& info);
