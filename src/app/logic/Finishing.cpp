/*
 * Runs the export job and folds what it returns or throws into one result, so that callers need no
 * error handling of their own, then maps the outcome to the host's number.
 */
#include "app/logic/Finishing.h"

#include "platform/StopSignals.h"
#include "session/ExportWrite.h"

TFinishResult RunFinishing(TUtiwakesyoDataExport& job) {
  TFinishResult r;
  try {
    const TExportWriteResult written = WriteExport(job);
    // The result still has its defaults here: Created and both texts empty.
    if (written.done) return r;
    r.outcome = FinishOutcome::Failed;
    r.exportErrorText = written.exportErrorText;
    r.otherErrorText = written.otherErrorText;
    r.targetFault = written.targetFault;
  } catch (const platform::StopRequested& stop) {
    if (stop.cancelledByUser()) {
      r.outcome = FinishOutcome::Cancelled;
      return r;
    }
    r.outcome = FinishOutcome::Failed;
    r.otherErrorText = QStringLiteral("処理を中断しました。");
  } catch (...) {
    r.outcome = FinishOutcome::Failed;
    r.otherErrorText = QStringLiteral("予期しないエラーが発生しました。");
  }
  return r;
}

int ResultCodeOf(FinishOutcome outcome) {
  switch (outcome) {
    case FinishOutcome::Created:
      return 0;
    case FinishOutcome::Cancelled:
      return 1;
    case FinishOutcome::Failed:
      // Leaves the switch for the shared return, so a value outside the enum also reports 2.
      break;
  }
  return 2;
}

QString CreatedMessage() { return QStringLiteral("中間ファイルが作成されました。\r"); }
QString FailedMessage() { return QStringLiteral("中間ファイルの作成に失敗しました。\r"); }
QString CancelledMessage() {
  return QStringLiteral("連動データの作成を中止しました。\r中間ファイルは作成していません。");
}
