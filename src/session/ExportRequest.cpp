/*
 * Carries the data set's facts and the user's choices into an export job. TransferDataSet fills
 * the job with the data set's defaults, and ApplyRequest then overrides the period, the tax basis
 * and possibly the file. The order matters: a transfer made afterwards would reset the chosen
 * slots and tax basis.
 */
#include "session/ExportRequest.h"

#include "controls/logic/KikanPanelState.h"

#include "database/AccInf.h"
#include "export/ComDataExport.h"
#include "platform/Cp932.h"

TDataSetFacts TDataSetFacts::fromAccInf(const TACCINF& a) {
  TDataSetFacts f;
  // A name the code page cannot read is shown with replacement characters rather than
  // stopping the export.
  f.shougou = cp932::decodeLenient(a.Shougou);
  f.nendo = a.Nendo;
  f.kishu = a.Kishu;
  f.kimatu = a.Kimatu;
  f.kaisi = a.Kaisi;
  f.sime = a.Sime;
  f.firstSlot = a.FirstSlot;
  f.lastSlot = a.LastSlot;
  f.taxDefUH = a.TaxDefUH;
  f.taxKanni = a.TaxKanni;
  f.taxJigyou = a.TaxJigyou;
  f.dataType = a.DataType;
  f.codeType = a.CodeType;
  return f;
}

std::optional<QString> DataSetYearRefusal(const TDataSetFacts& facts) {
  return KikanYearRefusal(facts.sime, facts.kishu, facts.kimatu, facts.kaisi);
}

void TransferDataSet(const TDataSetFacts& f, const QString& dataPath, TComDataExport& job) {
  job.dataPath = dataPath;
  job.clientName = f.shougou;
  job.termNumber = f.nendo;
  job.fiscalYearStart = f.kishu;
  job.fiscalYearEnd = f.kimatu;
  job.closingDay = f.sime;
  job.startSlot = f.firstSlot;
  // Both ends come from the same slot: with 0 and 15 as first and last, the job covers 0 to 15
  // until a request narrows it.
  job.endSlot = f.lastSlot;
  job.lastSlot = f.lastSlot;
  job.taxBasis = DefaultTaxBasis(f.taxDefUH);
  job.simplifiedTaxation = f.taxKanni;
  job.taxBusinessKind = f.taxJigyou;
  job.piledUpTax = 0;
  job.dataType = f.dataType;
  job.codeType = f.codeType;
}

void ApplyRequest(const TExportRequest& r, TComDataExport& job) {
  job.startSlot = r.startSlot;
  job.endSlot = r.endSlot;
  job.lastSlot = r.lastSlot;
  job.taxBasis = r.taxBasis;
  // Tests for presence, not content: an empty string that is set still replaces the job's file.
  if (r.targetFile) job.targetFile = *r.targetFile;
}
