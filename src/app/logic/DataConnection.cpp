/*
 * Chooses a company data set, takes it out of its share, opens it and gives it back. ChooseData
 * drives this as a loop of selection, path conversion, receiving and opening, and the steps share
 * the path in systemDef().dataPath, which is emptied when the user gives up. ReceiveSharedData
 * leaves in receivedNow_ whether this attempt took the data out, and giveBack consumes that flag;
 * for a refused data set it decides between releasing and storing back. Receiving, opening and
 * sending run under a progress display that ends before their result is reported.
 */
#include "app/logic/DataConnection.h"

#include <QFile>
#include <exception>

#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "database/Wareki.h"
#include "export/ComDataExport.h"
#include "platform/Cp932.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"
#include "session/DataSetSession.h"
#include "session/SharedDataStep.h"

namespace {

const QString kSelectionModule = QStringLiteral("QmDataSenkaku");

// A path of nothing but blanks becomes empty here, so hasSelection counts it as no selection.
QString trimmedPath(const std::filesystem::path& p) {
  return QFile::decodeName(p.c_str()).trimmed();
}

bool askChooseAgain(const QString& text) {
  return showMessage(text, PromptIcon::Question, PromptButtons::OkCancel) == PromptResult::Ok;
}

QString periodDate(TDate d) { return FormatDateSlash(u"yyyy/mm/dd", kEraTextName, d); }

}  // namespace

QString DataSelectionParams(const TComDataExport& job) {
  const QStringList lines = {
      QStringLiteral("SyoriType=%1").arg(3),
      QStringLiteral("JyokenSet=1"),
      QStringLiteral("DataType=%1").arg(-13),
      QStringLiteral("CodeType=%1").arg(0),
      QStringLiteral("DataVerMajor=%1").arg(job.dataMajorVersion),
  };
  return lines.join(QStringLiteral("\r"));
}

QStringList DataInfoRows(const TACCINF& a) {
  QStringList rows;
  if (a.CodeTypeName.isEmpty())
    rows << QStringLiteral("データ区分=%1").arg(a.DataTypeName);
  else
    rows << QStringLiteral("データ区分=%1／%2").arg(a.DataTypeName, a.CodeTypeName);
  // Only types 1 and 2 get a name row; for another DataType the list goes from the data type
  // straight to the fiscal year.
  if (a.DataType == 1) rows << QStringLiteral("会社名=%1").arg(cp932::decodeLenient(a.Shougou));
  if (a.DataType == 2) rows << QStringLiteral("データ名=%1").arg(cp932::decodeLenient(a.Shougou));
  rows << QStringLiteral("会計年度=%1期").arg(a.Nendo);
  rows << QStringLiteral("会計期間=%1 ～ %2").arg(periodDate(a.Kishu), periodDate(a.Kimatu));
  return rows;
}

TDataConnection::TDataConnection(IModuleLauncher& launcher, ISharedDataExchange& shared,
                                 TComDataExport& job)
    : launcher_(launcher), shared_(shared), job_(job) {}

bool TDataConnection::hasSelection() const { return !trimmedPath(systemDef().dataPath).isEmpty(); }

bool TDataConnection::autoShareOn() const {
  return autoShare ? autoShare() : operatorSettings().autoShare();
}

void TDataConnection::progress(const QString& caption, const QString& text) {
  if (showProgress) showProgress(caption, text);
}

void TDataConnection::endProgress() {
  if (closeProgress) closeProgress();
}

// The display is ended on both ways out, and on failure before the exception travels on, so the
// caller can show its message without a progress window left standing.
template <class Step>
auto TDataConnection::withProgress(const QString& caption, const QString& text, const Step& step) {
  progress(caption, text);
  try {
    auto result = step();
    endProgress();
    return result;
  } catch (...) {
    endProgress();
    throw;
  }
}

void TDataConnection::runLong(const QString& caption, const QString& text, bool cancellable,
                              const std::function<void()>& work) {
  // With runWork set, the progress display is its business and the two callbacks stay unused. In
  // the fallback below cancellable has no effect, as the step blocks this thread.
  if (runWork) {
    runWork(caption, text, cancellable, work);
    return;
  }
  withProgress(caption, text, [&] {
    work();
    // The value is not used; withProgress keeps the step's result in a variable, which a void step
    // could not fill.
    return true;
  });
}

void TDataConnection::CloseDataSet() {
  // The session closes first, so that what closing writes is in the local file before that file
  // goes to the share.
  session_.Close();
  SendSharedData();
}

bool TDataConnection::OpenDataSelection() {
  // This must come before the choice: giving back works on the current dataPath, and once the
  // dialog has changed it the old data set could no longer be found.
  if (session_.isOpen()) CloseDataSet();
  return ChooseData(3, true) == 1;
}

// Without forceDialog the first pass tries the stored path directly, and every later pass launches
// the dialog. For example, when a stored path fails to open, pass one skips the dialog and sets
// force, the user agrees to choose again, and pass two launches the module. The result is 1 only
// if the last dialog was confirmed, or skipped, and the open succeeded.
int TDataConnection::ChooseData(int /*processingType*/, bool forceDialog) {
  TSystemDef& def = systemDef();
  bool force = forceDialog || !hasSelection();
  dataVersion_.clear();
  const std::filesystem::path previous = def.dataPath;
  int result = 0;
  bool firstPass = true;
  const QString params = DataSelectionParams(job_);

  for (;;) {
    int answer = 1;
    if (force)
      answer = launcher_.Launch(kSelectionModule, 1, params);
    else
      force = true;
    if (answer == 1) {
      result = 1;
    } else {
      // A cancelled dialog gives 0 but does not end the loop: a path that is still set is
      // connected again below. So OpenDataSelection can return false with the former data set open
      // again. After a failed pass the path first returns to the one held on entry.
      result = 0;
      if (!firstPass) def.dataPath = previous;
    }
    if (!hasSelection()) break;

    if (!shared_.ConvertPath(def.dataPath)) {
      if (askChooseAgain(QStringLiteral("共有データパスの変換に失敗しました。\rデータ選択画面を開き"
                                        "、選択しなおしますか？\r"))) {
        def.dataPath = previous;
        firstPass = false;
        continue;
      }
      result = 0;
      def.dataPath.clear();
      break;
    }
    // ReceiveSharedData has already told the user why it failed, so the loop goes on to the dialog
    // without another question.
    if (ReceiveSharedData() != 1) {
      def.dataPath = previous;
      firstPass = false;
      continue;
    }

    // The attachment and the checks run off the GUI thread while the window waits; the
    // questions and the share's clean-up follow on this thread once the window is gone.
    TOpenOutcome opened;
    bool stopped = false;
    try {
      runLong(QStringLiteral("接続中"), QStringLiteral("会計データに接続中です…"), true,
              [&] { opened = session_.Open(def.dataPath, job_.minimumProductVersion); });
    } catch (const platform::StopRequested& stop) {
      // Cancelled by the user, or a stop signal, while the attach waited: nothing was opened.
      stopped = true;
      if (stop.cancelledByUser())
        showMessage(QStringLiteral("会計データへの接続を中止しました。"), PromptIcon::Information);
    }
    const bool ok = !stopped && opened.ok();
    // A stop counts as giving up at once, without the question whether to choose again. In that
    // case opened still has its initial values, since the assignment in the step never happened.
    bool giveUp = stopped;
    dataVersion_ = opened.dataVersion;
    if (!ok) {
      if (!stopped) {
        // The question whether to choose again follows the refusal both programs give.
        const QString chooseAgain =
            QStringLiteral("データ選択画面を開き、別のデータを選択しますか？\r");
        QString text;
        switch (opened.failure) {
          case TOpenFailure::Connect:
          case TOpenFailure::Facts:
            text = QStringLiteral("データの接続に失敗しました。\r") + chooseAgain;
            break;
          case TOpenFailure::Version:
          case TOpenFailure::Status:
            text = opened.message + QStringLiteral("\r") + chooseAgain;
            break;
          case TOpenFailure::Rights:
          case TOpenFailure::None:
            text = opened.message + chooseAgain;
            break;
        }
        if (!askChooseAgain(text)) giveUp = true;
      }
      // Taken out just now and never used: the share gets it back as it was, and nothing
      // of the refused local copy goes there.
      if (receivedNow_)
        ReleaseSharedData();
      else
        SendSharedData();
    }
    // The path may be emptied only after the give-back above: without a selection giveBack returns
    // at once, and the shared data set would stay taken out.
    if (giveUp) {
      result = 0;
      def.dataPath.clear();
      break;
    }
    if (ok) break;
    firstPass = false;
  }
  return result;
}

int TDataConnection::ReceiveSharedData() {
  // Cleared before the first return, so that a receipt from an earlier attempt is not credited to
  // this one.
  receivedNow_ = false;
  if (systemDef().connectMode != 0) return 1;
  TReceiveOptions options;
  options.autoShare = autoShareOn();
  // The exchange calls this wrapper around the actual copying, so the progress display has ended
  // by the time the messages below appear.
  options.around = [this](const std::function<int()>& receive) {
    return withProgress(QStringLiteral("共有データ受信中"), QStringLiteral("共有データから受信中…"),
                        receive);
  };
  const TReceiveResult r =
      ReceiveBeforeUse(shared_, systemDef().dataPath, environment().appInfo.dataFile, options);
  receivedNow_ = r.receivedNow;
  const QString reopen = QStringLiteral("データ選択画面を開きます。");
  switch (r.state) {
    case TReceiveState::Ready:
      return 1;
    case TReceiveState::ConvertFailed:
    case TReceiveState::AutoShareOff:
    case TReceiveState::CheckOnly:
      showMessage(r.message + reopen, PromptIcon::Warning);
      return 0;
    case TReceiveState::Failed:
      break;
  }
  if (!r.error.isEmpty())
    showMessage(r.error, PromptIcon::Warning);
  else
    showMessageWithDetail(r.message, r.detail, PromptIcon::Information);
  return 0;
}

int TDataConnection::ReleaseSharedData() { return giveBack(false); }

int TDataConnection::SendSharedData() {
  if (systemDef().connectMode != 0 || !hasSelection()) return 1;
  // Damaged data is never sent back: this data set's own state decides, not the flag of
  // whichever data set was verified last. A received shared data set is told why (the check
  // before the store back names the damage).
  const int done = shared_.IsDamaged(systemDef().dataPath) ? 0 : 1;
  const int sent = giveBack(true);
  // A damaged data set turns a successful give-back into 0, while a give-back that did not succeed
  // passes its own code on. For example, sent 1 with damage gives 0, and sent 1 without damage
  // gives 1.
  return sent == 1 ? done : sent;
}

int TDataConnection::giveBack(bool used) {
  // Copied and cleared before the early return, so one receipt counts for one give-back only.
  const bool receivedNow = receivedNow_;
  receivedNow_ = false;
  if (systemDef().connectMode != 0 || !hasSelection()) return 1;
  TGiveBackOptions options;
  options.autoShare = autoShareOn();
  options.receivedNow = receivedNow;
  options.used = used;
  options.around = [this](const std::function<TStoreBackResult()>& send) {
    return withProgress(QStringLiteral("共有データ送信中"), QStringLiteral("共有データへ送信中…"),
                        send);
  };
  const TStoreBackResult res =
      GiveBackAfterUse(DM(), shared_, systemDef().hostName, systemDef().dataPath, options);
  if (res.sent == 1) return 1;
  if (res.outcome.isEmpty()) {
    // The path did not convert: nothing is known to be taken out, so nothing failed.
    if (!res.message.isEmpty()) showMessage(res.message, PromptIcon::Warning);
    return 0;
  }
  // Nothing in this class sets the flag back, so one failed give-back marks the whole session,
  // even if a later one succeeds.
  shareFailed_ = true;
  if (res.unsound)
    showSplitMessage(res.message, PromptIcon::Information);
  else
    showMessage(res.message, PromptIcon::Warning);
  return res.sent;
}
