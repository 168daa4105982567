/*
 * Decides from two flags of the converted path whether a data set is taken out of its share before
 * use and given back afterwards. Receiving needs netDrive 1 with kyoyuLock 0, giving back needs
 * netDrive 1 with kyoyuLock 1; other combinations leave the share alone. The exchange does the
 * copying, and receivedNow from the first step tells the second whether a release is possible.
 */
#include "session/SharedDataStep.h"

#include <QFile>
#include <exception>
#include <optional>

#include "selection/logic/SharedData.h"

namespace fs = std::filesystem;

TReceiveResult ReceiveBeforeUse(ISharedDataExchange& shared, const fs::path& folder,
                                const QString& dataFile, const TReceiveOptions& options) {
  TReceiveResult r;
  const std::optional<TSharedPathInfo> info = shared.ConvertPath(folder);
  if (!info) {
    r.state = TReceiveState::ConvertFailed;
    r.message = sharedstep::kConvertFailed;
    return r;
  }
  r.onShare = info->netDrive == 1;
  // Not on a share, or the lock is not 0: the state stays Ready.
  if (!(r.onShare && info->kyoyuLock == 0)) return r;
  if (options.checkOnly) {
    r.state = TReceiveState::CheckOnly;
    r.message = sharedstep::kNotReceived + QStringLiteral("確認では共有取得を行いません。");
    r.action = QStringLiteral("確認では共有取得を行いません");
    r.outcome = QStringLiteral("refused");
    return r;
  }
  if (!options.autoShare) {
    r.state = TReceiveState::AutoShareOff;
    r.message = sharedstep::kNotReceived;
    r.action = QStringLiteral("自動共有がオフ");
    return r;
  }
  int received = 0;
  try {
    const auto receive = [&] { return shared.Receive(*info); };
    received = options.around ? options.around(receive) : receive();
  } catch (const std::exception& e) {
    // received is still 0 after a throw, so the code below ends in Failed.
    r.error = QString::fromUtf8(e.what());
  }
  r.action = shared.LastAction();
  r.outcome = shared.LastOutcome();
  r.receivedNow = received == 1 && shared.LastReceiveCopied();
  std::error_code ec;
  // A receive that reports 1 still fails when the database file is not in the folder. With ec a
  // file system error counts as not found and does not throw.
  if (received == 1 && fs::is_regular_file(folder / QFile::encodeName(dataFile).toStdString(), ec))
    return r;
  r.state = TReceiveState::Failed;
  r.message = QStringLiteral(
      "共有サーバーが起動していない、接続が切断されている または "
      "共有サーバー上のデータ領域が削除された可能性があります。");
  r.detail = QStringLiteral("共有データパス: ") + QFile::decodeName(info->sharedPath.c_str());
  // "received" would contradict the Failed state; another answer, such as "refused", is kept.
  if (r.outcome.isEmpty() || r.outcome == u"received") r.outcome = QStringLiteral("failed");
  return r;
}

TStoreBackResult GiveBackAfterUse(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                  const fs::path& folder, const TGiveBackOptions& options) {
  // A release does not depend on autoShare; a store back does.
  const bool release = options.receivedNow && !options.used;
  // Without automatic sharing the operator stores it back in the data selection.
  if (!release && !options.autoShare) return {1};
  const std::optional<TSharedPathInfo> info = shared.ConvertPath(folder);
  if (!info) {
    TStoreBackResult r;
    r.message =
        sharedstep::kConvertFailed + QStringLiteral("共有データの自動保管は行えませんでした。");
    return r;
  }
  if (!(info->netDrive == 1 && info->kyoyuLock == 1)) return {1};
  const auto giveBack = [&] {
    return release ? ReleaseSharedData(shared, *info)
                   : StoreBackSharedData(dm, shared, host, *info);
  };
  return options.around ? options.around(giveBack) : giveBack();
}
