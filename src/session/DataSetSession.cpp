#include "session/DataSetSession.h"

#include <exception>

#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "export/VersionGate.h"
#include "platform/StopSignals.h"
#include "selection/logic/DataListRec.h"
#include "selection/logic/DataSetAccess.h"

TDataSetSession::~TDataSetSession() {
  try {
    Close();
  } catch (...) {
    // Reported by the data module; a destructor has nobody to tell.
  }
}

void TDataSetSession::Close() {
  if (!open_) return;
  // Cleared before the call, so that if disconnecting throws, a later Close or the destructor does
  // not try a second time.
  open_ = false;
  // The data module closes every attachment itself when it goes first.
  if (DataModuleExists()) DM().fnAccDatDisconnected(folder_, true, false);
}

TOpenOutcome TDataSetSession::Open(const std::filesystem::path& folder,
                                   const QString& minimumVersion) {
  Close();
  TOpenOutcome o;
  folder_ = folder;

  const TDataSetVerdict verdict = JudgeDataSetStatus(folder);
  o.staleMarkCleared = verdict.staleCleared;
  switch (verdict.state) {
    case TDataSetState::Damaged:
    case TDataSetState::Refused:
      o.failure = TOpenFailure::Status;
      o.message = verdict.text();
      o.reason = QStringLiteral("%1のため処理できない").arg(DataStatusText(verdict.status));
      return o;
    case TDataSetState::NotOpened:
      platform::throwIfStopRequested();  // see fail below
      o.failure = TOpenFailure::Connect;
      o.reason = QStringLiteral("データの接続に失敗");
      return o;
    case TDataSetState::Usable:
    case TDataSetState::Unreadable:
      // Nothing to read the status from: the attachment below says what is wrong.
      break;
  }

  TDM& dm = DM();
  open_ = dm.fnAccDatConnected(systemDef().hostName, folder, true);
  if (!open_) {
    platform::throwIfStopRequested();  // see fail below
    o.failure = TOpenFailure::Connect;
    o.reason = QStringLiteral("データの接続に失敗");
    return o;
  }
  const auto fail = [&](TOpenFailure f, const QString& message, const QString& reason) {
    Close();
    // A step cut short by a stop signal or the user's キャンセル (its engine call cancelled) is
    // that stop, in both programs, and no failure of the data set.
    platform::throwIfStopRequested();
    o.failure = f;
    o.message = message;
    o.reason = reason;
    return o;
  };
  if (!fnGetAccInfo()) return fail(TOpenFailure::Facts, {}, QStringLiteral("データの接続に失敗"));
  if (!fnGetExistsOpeDefSisetu())
    return fail(TOpenFailure::Rights, QStringLiteral("このデータを扱う権限がありません。\r"),
                QStringLiteral("権限がない"));
  o.dataVersion = fnGetDataBaseVer();
  if (!VersionGatePasses(o.dataVersion, minimumVersion))
    return fail(TOpenFailure::Version,
                QStringLiteral("このプログラムで処理できるデータバージョンに達していません。\rデー"
                               "タバージョン:") +
                    minimumVersion + QStringLiteral("以降のデータを選択して下さい。\r") +
                    // Which version the chosen data has, so that one knows what to convert.
                    QStringLiteral("（選択したデータのバージョン: %1）\r")
                        .arg(o.dataVersion.isEmpty() ? QStringLiteral("不明") : o.dataVersion),
                QStringLiteral("データバージョン %1 は処理できない").arg(o.dataVersion));
  return o;
}
