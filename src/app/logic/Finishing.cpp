#include "app/logic/Finishing.h"

#include "platform/StopSignals.h"
#include "session/ExportWrite.h"

TFinishResult RunFinishing(TUtiwakesyoDataExport& job) {
  TFinishResult r;
  try {
    const TExportWriteResult written = WriteExport(job);
    if (written.done) return r;
    r.outcome = FinishOutcome::Failed;
    r.exportErrorText = written.exportErrorText;
    r.otherErrorText = written.otherErrorText;
    r.targetFault = written.targetFault;
  } catch (const platform::StopRequested&) {
    r.outcome = FinishOutcome::Failed;
    r.otherErrorText = QStringLiteral("処理を中断しました。");
  } catch (...) {
    r.outcome = FinishOutcome::Failed;
    r.otherErrorText = QStringLiteral("予期しないエラーが発生しました。");
  }
  return r;
}

int ResultCodeOf(FinishOutcome outcome) { return outcome == FinishOutcome::Created ? 0 : 2; }

QString CreatedMessage() { return QStringLiteral("中間ファイルが作成されました。\r"); }
QString FailedMessage() { return QStringLiteral("中間ファイルの作成に失敗しました。\r"); }
