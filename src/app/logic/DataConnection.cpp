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
#include "selection/logic/StoreBackCheck.h"
#include "session/DataSetSession.h"

namespace {

const QString kSelectionModule = QStringLiteral("QmDataSenkaku");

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

void TDataConnection::runLong(const QString& caption, const QString& text, bool cancellable,
                              const std::function<void()>& work) {
  if (runWork) {
    runWork(caption, text, cancellable, work);
    return;
  }
  progress(caption, text);
  try {
    work();
  } catch (...) {
    endProgress();
    throw;
  }
  endProgress();
}

void TDataConnection::CloseDataSet() {
  session_.Close();
  SendSharedData();
}

bool TDataConnection::OpenDataSelection() {
  if (session_.isOpen()) CloseDataSet();
  return ChooseData(3, true) == 1;
}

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
  receivedNow_ = false;
  if (systemDef().connectMode != 0) return 1;
  const std::optional<TSharedPathInfo> info = shared_.ConvertPath(systemDef().dataPath);
  if (!info) {
    showMessage(QStringLiteral("共有データパスの変換に失敗しました。データ選択画面を開きます。"),
                PromptIcon::Warning);
    return 0;
  }
  if (!(info->netDrive == 1 && info->kyoyuLock == 0)) return 1;
  if (!autoShareOn()) {
    showMessage(
        QStringLiteral("このデータは共有取得が行われていません。データ選択画面を開きます。"),
        PromptIcon::Warning);
    return 0;
  }
  int received = 0;
  progress(QStringLiteral("共有データ受信中"), QStringLiteral("共有データから受信中…"));
  try {
    received = shared_.Receive(*info);
  } catch (const std::exception& e) {
    endProgress();
    showMessage(QString::fromLocal8Bit(e.what()), PromptIcon::Warning);
    return 0;
  }
  endProgress();
  receivedNow_ = received == 1 && shared_.LastReceiveCopied();
  const std::filesystem::path dbFile =
      systemDef().dataPath / QFile::encodeName(environment().appInfo.dataFile).toStdString();
  std::error_code ec;
  if (received == 1 && std::filesystem::exists(dbFile, ec)) return 1;
  showMessageWithDetail(
      QStringLiteral("共有サーバーが起動していない、接続が切断されている または "
                     "共有サーバー上のデータ領域が削除された可能性があります。"),
      QStringLiteral("共有データパス: ") + QFile::decodeName(info->sharedPath.c_str()),
      PromptIcon::Information);
  return 0;
}

int TDataConnection::ReleaseSharedData() {
  receivedNow_ = false;
  if (systemDef().connectMode != 0 || !hasSelection()) return 1;
  const std::optional<TSharedPathInfo> info = shared_.ConvertPath(systemDef().dataPath);
  if (!info || !(info->netDrive == 1 && info->kyoyuLock == 1)) return 1;
  const TStoreBackResult res = ::ReleaseSharedData(shared_, *info);
  if (res.sent != 1) {
    shareFailed_ = true;
    showMessage(res.message, PromptIcon::Warning);
  }
  return res.sent;
}

int TDataConnection::SendSharedData() {
  if (systemDef().connectMode != 0 || !hasSelection()) return 1;
  // Damaged data is never sent back: this data set's own state decides, not the flag of
  // whichever data set was verified last. A received shared data set is told why (the check
  // before the store back names the damage).
  const int done = shared_.IsDamaged(systemDef().dataPath) ? 0 : 1;
  if (!autoShareOn()) return done;
  const std::optional<TSharedPathInfo> info = shared_.ConvertPath(systemDef().dataPath);
  if (!info) {
    showMessage(QStringLiteral(
                    "共有データパスの変換に失敗しました。共有データの自動保管は行えませんでした。"),
                PromptIcon::Warning);
    return 0;
  }
  if (!(info->netDrive == 1 && info->kyoyuLock == 1)) return done;
  progress(QStringLiteral("共有データ送信中"), QStringLiteral("共有データへ送信中…"));
  const TStoreBackResult res = StoreBackSharedData(DM(), shared_, systemDef().hostName, *info);
  endProgress();
  if (res.sent != 1) {
    shareFailed_ = true;
    if (res.unsound)
      showSplitMessage(res.message, PromptIcon::Information);
    else
      showMessage(res.message, PromptIcon::Warning);
  }
  return res.sent;
}
