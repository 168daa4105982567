#pragma once
// A data set kept on a share, before and after an export, for the wizard and kaldeo-export
// alike: received (taken out) before it is opened when the operator's automatic sharing is on,
// and afterwards given back: released untouched when this run received it and then could not
// use it, else checked and stored back. The share holds the office's only other copy of the
// books, so both programs decide this by the same rules and say it in the same words; each
// adds only what it does next (the wizard opens the data selection again).
#include <QString>
#include <filesystem>
#include <functional>

#include "selection/logic/StoreBackCheck.h"

class TDM;
class ISharedDataExchange;

namespace sharedstep {
// The path could not be converted to its share's (the data list is unreadable).
inline const QString kConvertFailed = QStringLiteral("共有データパスの変換に失敗しました。");
// A data set on a share that is not taken out, and may not be taken out now.
inline const QString kNotReceived = QStringLiteral("このデータは共有取得が行われていません。");
}  // namespace sharedstep

enum class TReceiveState {
  Ready,          // not shared, held from before, or received just now: it may be opened
  ConvertFailed,  // message: kConvertFailed
  CheckOnly,      // a run that changes nothing does not take a data set out of its share
  AutoShareOff,   // message: kNotReceived; the operator receives it in the data selection
  Failed,         // the receive failed; message and detail say where
};

struct TReceiveResult {
  TReceiveState state = TReceiveState::Ready;
  bool onShare = false;      // the data set is kept on a share (NETDRIVE 1)
  bool receivedNow = false;  // copied out of the share by this call
  QString message;           // the refusal both programs show
  QString detail;            // a second part: the share's folder
  QString error;             // what the exchange threw, if it did
  QString action;            // what the exchange did, for a report ("" when nothing)
  QString outcome;           // "received", "refused", "failed", or "" when nothing was asked
  bool ok() const { return state == TReceiveState::Ready; }
};

struct TReceiveOptions {
  bool autoShare = false;  // the operator's setting "共有データの取得と保管を自動化する"
  bool checkOnly = false;  // kaldeo-export --check
  // Runs the copy (under a progress display); the copy is run directly without it.
  std::function<int(const std::function<int()>&)> around;
};

// Receives the data set of folder when it is kept on a share and not yet taken out.
// dataFile is the data set's database file name, which must be in the folder afterwards.
TReceiveResult ReceiveBeforeUse(ISharedDataExchange& shared, const std::filesystem::path& folder,
                                const QString& dataFile, const TReceiveOptions& options);

struct TGiveBackOptions {
  bool autoShare = false;
  bool receivedNow = false;  // this run took it out of the share...
  bool used = true;          // ...and then opened it (false: refused before any use)
  // Runs the release or the store back, its check included (under a progress display); run
  // directly without it. Not called when there is nothing to give back.
  std::function<TStoreBackResult(const std::function<TStoreBackResult()>&)> around;
};

// Gives a data set taken out of its share back after use. outcome is empty when nothing was
// to be done; a message with an empty outcome is a warning (the path did not convert).
TStoreBackResult GiveBackAfterUse(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                  const std::filesystem::path& folder,
                                  const TGiveBackOptions& options);
