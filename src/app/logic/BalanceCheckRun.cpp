/*
 * Runs the balance checks on the open data set for the wizard's summary and words the outcome as
 * one line, in which a missing result reads differently from a result with zero warnings.
 */
#include "app/logic/BalanceCheckRun.h"

#include "aggregation/DbBalanceSource.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "export/ComDataExport.h"
#include "export/UtiwakesyoDataMake.h"
#include "session/ExportContext.h"

std::optional<TBalanceCheckResult> RunWizardBalanceChecks(const TUtiwakesyoDataExport& job) {
  if (!DataModuleExists()) return std::nullopt;
  const TAggregationFacts facts = OpenDataSetFacts();
  const TCheckContext ctx = ExportCheckContext(job);
  std::optional<TBalanceCheckResult> result;
  try {
    TDbBalanceSource balances(DM().IBTransactionDATSS, DM().IBTransactionDAT);
    TZaimuDataSource source(facts, balances);
    // The figures arrive through this callback, so it has to be set before Load; if Load returns
    // without calling it, result stays nullopt and the summary says nothing could be confirmed.
    source.onLoaded = [&](const TZaimuDataLoad& load) { result = RunBalanceChecks(load, ctx); };
    source.Load(job.dataLoadRequest());
  } catch (...) {
    // The engine has shown a database error itself; anything else leaves no preview.
    return std::nullopt;
  }
  return result;
}

QString BalanceCheckSummaryLine(const std::optional<TBalanceCheckResult>& result) {
  if (!result) return QStringLiteral(" 残高確認      : 確認できませんでした");
  return QStringLiteral(" 残高確認      : 警告 %1 件、注意 %2 件")
      .arg(result->warningCount())
      .arg(result->noteCount());
}
