#pragma once
// Making the intermediate file at the end of the wizard, without the widgets: run the
// job, sort what went wrong into the export layer's own errors (shown with message and
// detail) and everything else (shown by the general error reporting after the failure
// box), and map the outcome to the result code for the host.
#include <QString>
#include <functional>

class TUtiwakesyoDataExport;

// Cancelled: the user cancelled the work before the file was replaced; nothing was written.
enum class FinishOutcome { Created = 1, Failed = 4, Cancelled = 5 };

struct TFinishResult {
  FinishOutcome outcome = FinishOutcome::Created;
  QString exportErrorText;   // EDataExportError: message "\r" detail "\r"; else empty
  QString otherErrorText;    // any other error's own message; else empty
  bool targetFault = false;  // the save failed at the target: another file may do
};

// Builds and saves the file of the open data set (WriteExport). Never throws. Nothing is
// left at the target when the run fails.
TFinishResult RunFinishing(TUtiwakesyoDataExport& job);

// 0 for a created file, 2 for a failure, 1 for a cancel: a failure never reports success.
int ResultCodeOf(FinishOutcome outcome);

QString CreatedMessage();    // "中間ファイルが作成されました。\r"
QString FailedMessage();     // "中間ファイルの作成に失敗しました。\r"
QString CancelledMessage();  // the work was cancelled, no file was made
