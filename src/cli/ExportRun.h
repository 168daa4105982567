#pragma once
// One run of kaldeo-export: the wizard's start-up checks, the operator's logon, and for each
// requested data set the wizard's connection checks, the export and the closing; at the end
// the logon entry is removed whatever happened. Every message goes through the user prompt
// (stderr in the tool); a question the wizard would ask with OK/Cancel is answered with
// Cancel, so it refuses the data set instead of offering another choice.
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "checks/RunReport.h"
#include "cli/CliOptions.h"

// The outcome of one data set.
struct TTargetOutcome {
  TExportTarget target;
  bool created = false;
  QString reason;            // short Japanese text for the table
  bool checked = false;      // --check: the balances were read and checked
  TRunRecord record;         // for the report and the findings
  QString share;             // what was done with the share (received, stored back, ...)
  bool shareFailed = false;  // a receive or store back that did not succeed: the run fails
  bool opened = false;       // the data set was opened and passed the opening's checks
};

struct TRunResult {
  int exitCode = 2;  // 0 only when every file was created; 128 + the signal after a stop
  std::vector<TTargetOutcome> outcomes;  // every target, also those a stop left undone
  int stopSignal = 0;                    // the signal that stopped the run, 0 when none
};

// Supplies the password when the logon needs it; nullopt when none could be read.
using TPasswordSource = std::function<std::optional<QString>()>;

// Runs everything after the arguments were parsed. programPath is the running executable
// (its name goes into the intermediate file's SYSTEM block). A stop signal (see
// platform/StopSignals.h) ends the run at its next safe point, after everything opened was
// closed again; the files made before it stay.
TRunResult RunExportTool(const TCliOptions& options, const TPasswordSource& password,
                         const std::filesystem::path& programPath);

// The table of outcomes printed when several data sets were exported (UTF-8 text, one line
// per data set, then a summary line).
QString OutcomeTable(const std::vector<TTargetOutcome>& outcomes);

// The findings of the balance checks, data set by data set (UTF-8 text).
QString FindingsText(const std::vector<TTargetOutcome>& outcomes);
