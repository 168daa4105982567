#pragma once
// The wizard's balance check: the balances of the open data set for the conditions of the
// summary page, checked and ready for the preview. The file is not touched; "完了" computes
// the figures afresh, since the books may change while the preview is open.
#include <QString>
#include <optional>

#include "checks/BalanceChecks.h"

class TUtiwakesyoDataExport;

// nullopt when the balances could not be read (the database error has been shown).
std::optional<TBalanceCheckResult> RunWizardBalanceChecks(const TUtiwakesyoDataExport& job);

// The summary line: the count of warnings (and notes), or why there is none.
QString BalanceCheckSummaryLine(const std::optional<TBalanceCheckResult>& result);
