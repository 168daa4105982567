#pragma once
// The record of an export run that an office keeps: one entry per data set with what was
// exported, how it ended, the file with its size and SHA-256, and the balance checks'
// findings. Written as JSON (UTF-8) with Qt's JSON classes. Never holds a password.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

#include "checks/BalanceChecks.h"
#include "platform/Date.h"

struct TRunRecord {
  QString dataFolder;
  QString companyName;
  QString operatorCode;
  TDate fiscalYearStart, fiscalYearEnd;
  std::int32_t startSlot = 0, endSlot = 0, lastSlot = 0;
  std::optional<std::int32_t> tax;  // unknown when the data set could not be opened
  QString outcome;                  // "created", "checked" or "failed"
  QString reason;
  std::filesystem::path file;  // the intermediate file (empty in a check)
  std::optional<TBalanceCheckResult> checks;
  QDateTime started, finished;
  // The share of a shared data set: what its receive and its store back came to ("received",
  // "stored", "refused", "failed"; empty when not attempted) and why.
  QString shareReceive, shareStoreBack, shareReason;
};

struct TRunReport {
  QString mode;  // "export" or "check"
  bool strict = false;
  int exitCode = 0;
  QDateTime started, finished;
  std::vector<TRunRecord> records;
};

// The JSON text of the report. The size and SHA-256 of every created file are read from the
// file itself, so that the report tells what is on disk.
QByteArray RunReportJson(const TRunReport& report);
