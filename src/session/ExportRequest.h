#pragma once
// What one export takes from the open data set and from the user, in one form for the wizard
// and kaldeo-export: the data set's facts, read once when it is opened, and the request (the
// period, the tax basis and the file), which the wizard's pages or the tool's options fill and
// which travels unchanged through the job into the trial balance request.
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/Date.h"

class TComDataExport;
struct TACCINF;

// The facts of the open data set an export passes on.
struct TDataSetFacts {
  QString shougou;  // company name (decoded)
  std::int32_t nendo = 0;
  TDate kishu, kimatu, kaisi;
  std::int32_t sime = 99;
  std::int32_t firstSlot = 0;
  std::int32_t lastSlot = 15;
  std::int32_t taxDefUH = 0;
  std::int32_t taxKanni = 0;
  std::int32_t taxJigyou = 0;
  std::int32_t dataType = 0;
  std::int32_t codeType = 0;

  static TDataSetFacts fromAccInf(const TACCINF& a);
};

// Why the period of a data set cannot be chosen (a closing day out of range, a year that
// ends before it starts or runs past twelve months), in the words the wizard's page 2 and
// kaldeo-export both refuse it with; nullopt when it can.
std::optional<QString> DataSetYearRefusal(const TDataSetFacts& facts);

// Copies the data set's facts into the job: the period then runs over the whole year and the
// tax basis is the data set's own.
void TransferDataSet(const TDataSetFacts& facts, const QString& dataPath, TComDataExport& job);

struct TExportRequest {
  std::int32_t startSlot = 0;
  std::int32_t endSlot = 15;
  std::int32_t lastSlot = 15;
  std::int32_t taxBasis = 0;  // 0 tax included, 1 tax excluded
  // The intermediate file; nullopt leaves the job's own (the host's file, or a check's run
  // that writes none and keeps the last file made in Kaldeo.ini).
  std::optional<QString> targetFile;
};

// Copies the request into the job.
void ApplyRequest(const TExportRequest& request, TComDataExport& job);
