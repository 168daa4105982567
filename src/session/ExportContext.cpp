/*
 * Copies the open data set's global facts, from accInf() and MedicalMode(), and a job's fields
 * into plain structs. Nothing is validated here, and the data set has to be open first.
 */
#include "session/ExportContext.h"

#include "database/AccInf.h"
#include "export/ComDataExport.h"

TAggregationFacts OpenDataSetFacts() {
  const TACCINF& a = accInf();
  TAggregationFacts facts;
  facts.medicalMode = MedicalMode();
  facts.dataType = a.DataType;
  facts.genkaUse = a.GenkaUse;
  return facts;
}

TCheckContext ExportCheckContext(const TComDataExport& job) {
  TCheckContext ctx;
  ctx.companyName = job.clientName;
  ctx.medicalMode = MedicalMode();
  ctx.startSlot = job.startSlot;
  ctx.endSlot = job.endSlot;
  ctx.lastSlot = job.lastSlot;
  ctx.tax = job.taxBasis;
  // Kept beside the job's basis, which a request can change.
  ctx.dataSetTax = DefaultTaxBasis(accInf().TaxDefUH);
  ctx.fiscalYearStart = job.fiscalYearStart;
  ctx.closingDay = job.closingDay;
  return ctx;
}
