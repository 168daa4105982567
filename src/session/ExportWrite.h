#pragma once
// Making the intermediate file of the open data set, for the wizard's 完了 and kaldeo-export
// alike: the trial balance read from the data set open in the data module, the balance
// checks on the tables just computed (when asked), the file built and saved, and whatever
// went wrong sorted into the export layer's own errors (shown with their detail) and the
// rest. A stop request is not caught: each program ends a stopped run its own way.
#include <QString>
#include <functional>
#include <optional>

#include "checks/BalanceChecks.h"

class TUtiwakesyoDataExport;

struct TExportWriteOptions {
  bool save = true;        // false: everything but the save (kaldeo-export --check)
  bool runChecks = false;  // the balance checks on the computed tables
  // Asked before the save with the checks' result; a non-empty answer refuses the save
  // with that text (kaldeo-export --strict).
  std::function<QString(const std::optional<TBalanceCheckResult>&)> refuseSave;
};

struct TExportWriteResult {
  bool done = false;         // the file was made (without save: everything else ran)
  QString exportErrorText;   // an export error: message "\r" detail "\r"; else empty
  QString otherErrorText;    // any other error's own message; else empty
  QString reason;            // a short text for a table of outcomes
  bool targetFault = false;  // the file could not be saved where it was to go (another may)
  std::optional<TBalanceCheckResult> checks;
};

TExportWriteResult WriteExport(TUtiwakesyoDataExport& job, const TExportWriteOptions& options = {});
