#pragma once
// The user's choices on their way into the export job: the facts of the chosen data set
// when page 2 is left, the period and tax basis of page 3 and the file of page 4 when the
// summary is built, and the summary lines page 5 shows.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/Date.h"
#include "session/ExportRequest.h"

class TComDataExport;

// How page 3 is preset from the data set.
struct TPeriodPreset {
  TDate kishu, kimatu, kaisi;
  std::int32_t sime = 99;
  std::int32_t startSlot = 0;
  std::int32_t endSlot = 15;
  // TAXDEFUH 0: tax included, 1: tax excluded, anything else leaves the buttons alone.
  std::optional<bool> taxIncluded;
};
TPeriodPreset PeriodPresetOf(const TDataSetFacts& facts);

// The period the selector shows when the summary is built.
struct TPeriodChoice {
  std::int32_t startSlot = 0;
  std::int32_t endSlot = 15;
  std::int32_t lastSlot = 15;
};

// Fiscal month 1-12 of a slot 0-15.
int FiscalMonthOfSlot(int slot);

// " 計算対象期間  : ..." for the chosen slots of the fiscal year that starts on kishu.
QString PeriodLine(const TPeriodChoice& period, TDate kishu, std::int32_t closingDay);

// What the summary needs beside the job's own fields.
struct TSummaryChoices {
  TPeriodChoice period;
  bool taxIncludedSelected = true;
  bool startedByHost = false;
  QString targetFileText;  // page 4
  std::filesystem::path defaultFolder;
};

// Copies the period, the tax basis and (unless started by the host) the target file into
// the job and returns the summary lines. A bare file name becomes a file of the default
// folder, in the job and in the summary alike.
QStringList BuildSummary(TComDataExport& job, const TSummaryChoices& choices);
