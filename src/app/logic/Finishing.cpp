#include "app/logic/Finishing.h"

#include <exception>
#include <new>

#include "export/ComDataExport.h"
#include "export/ExportError.h"
#include "platform/StopSignals.h"

TFinishResult RunFinishing(TComDataExport& job) {
  TFinishResult r;
  try {
    job.WriteIntermediateFile();
  } catch (const EDataExportError& e) {
    r.outcome = FinishOutcome::Failed;
    r.exportErrorText = e.message() + QStringLiteral("\r") + e.detail() + QStringLiteral("\r");
  } catch (const EXmlSaveError& e) {
    r.outcome = FinishOutcome::Failed;
    r.otherErrorText = e.message();
  } catch (const std::bad_alloc&) {
    r.outcome = FinishOutcome::Failed;
    r.otherErrorText = QStringLiteral("メモリが不足しています。");
  } catch (const std::exception& e) {
    r.outcome = FinishOutcome::Failed;
    r.otherErrorText = QString::fromLocal8Bit(e.what());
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
