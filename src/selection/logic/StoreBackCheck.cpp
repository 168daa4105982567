/*
 * Decides whether the local copy of a shared data set may replace the one on the share, sends it
 * if so, and can instead release it without a copy. A store back runs in a fixed order: check,
 * optional confirmation, send, then the merging of Send's return value with the shared object's
 * last action and outcome into one result. Standard exceptions from the check, the send and the
 * release end up as text in that result.
 */
#include "selection/logic/StoreBackCheck.h"

#include <QFile>
#include <exception>
#include <vector>

#include "database/DM.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "firebird/Database.h"
#include "platform/StopSignals.h"
#include "selection/logic/SharedData.h"

namespace fs = std::filesystem;

namespace {

QString pathQ(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// Opens the company database of folder once, on its own attachment.
QString attachProblem(const QString& host, const fs::path& folder) {
  try {
    fb::Database db;
    const int mode = systemDef().connectMode;
    db.setSqlDialect(3);
    db.setDatabaseName(TDM::DatabasePath(mode, host, folder, environment().appInfo.dataFile));
    // The same mode value builds the path above and, when it is 0, limits the connection to
    // embedded use, so the two settings cannot disagree.
    db.setEmbeddedOnly(mode == 0);
    TDM::SetConnectParams(db);
    // A failure is noticed only as an exception; the empty return means that attaching and
    // detaching both went through.
    db.connect();
    db.disconnect();
    return {};
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  }
}

// A failed store back or release: what failed, that the share still holds its copy taken out
// by this computer, why, where, and what to do.
QString stillTakenOut(const QString& what, const QString& reason, const fs::path& local) {
  // An empty reason is dropped together with its \r, so the message gets no blank line.
  return what +
         QStringLiteral(
             "共有サーバーのデータは取得したときのままで、このコンピュータが取得した"
             "ままです。\r") +
         (reason.isEmpty() ? QString() : reason + QStringLiteral("\r")) + pathQ(local) +
         QStringLiteral("\r原因を取り除いてから、もう一度実行して下さい。");
}

}  // namespace

TStoreBackVerdict CheckBeforeStoreBack(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                       const fs::path& folder, bool automatic) {
  // The folder itself comes first, so a data set without members still gets one full pass.
  std::vector<fs::path> sets{folder};
  for (const fs::path& m : shared.MemberDataSets(folder)) sets.push_back(m);
  TStoreBackVerdict v;
  for (const fs::path& set : sets) {
    // The tests build on each other: a damage mark settles the matter without opening the
    // database, and the data check runs only on a set that has just been attached.
    if (shared.IsDamaged(set)) {
      v.reason = QStringLiteral("破損の印があります: ") + pathQ(set);
    } else if (const QString why = attachProblem(host, set); !why.isEmpty()) {
      v.reason = QStringLiteral("データベースを開けません: ") + pathQ(set) + QStringLiteral("\r") +
                 why.trimmed();
    } else if (!dm.CallDataCheckHook(host, set, true, true)) {
      v.reason = QStringLiteral("データ検証で破損が見つかりました: ") + pathQ(set);
    }
    // The verdict names one data set only. With a folder and two members, a mark on the first
    // member ends the loop, and the second is neither attached nor checked.
    if (!v.reason.isEmpty()) break;
  }
  if (v.reason.isEmpty()) return v;
  v.sound = false;
  v.message =
      (automatic ? QStringLiteral("合算・分散データに破損したデータが存在するため、"
                                  "共有データの自動保管を中止します。\r")
                 : QStringLiteral("合算・分散データに破損したデータが存在するため、"
                                  "共有データの保管を中止します。\r")) +
      v.reason +
      QStringLiteral(
          "\r共有サーバーのデータは取得したときのまま残り、このコンピュータが取得したままです。\r"
          "データのバックアップを行っている場合は、適正な方法で破損前の状態へ戻してから、もう一度"
          "実行して下さい。\r作業フォルダのデータファイルを削除すると、次回は共有サーバーのデータを"
          "取得し直します。");
  return v;
}

TStoreBackResult StoreBackSharedData(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                     const TSharedPathInfo& info, const TStoreBackSteps& steps) {
  TStoreBackResult res;
  platform::pauseForTestAt("store-back");
  TStoreBackVerdict verdict;
  try {
    verdict = CheckBeforeStoreBack(dm, shared, host, info.localPath, steps.automatic);
  } catch (const std::exception& e) {
    // A check that could not run has not found the copy sound: nothing is sent.
    res.outcome = QStringLiteral("failed");
    // unsound stays false here: it is set only when the check finished and found a problem, which
    // keeps "failed" apart from "refused".
    res.reason = QString::fromUtf8(e.what());
    res.message = QStringLiteral(
                      "共有データを保管する前の確認ができませんでした。共有サーバーの"
                      "データは取得したときのままで、このコンピュータが取得したまま"
                      "です。\r") +
                  res.reason + QStringLiteral("\r") + pathQ(info.localPath) +
                  QStringLiteral("\r原因を取り除いてから、もう一度実行して下さい。");
    return res;
  }
  if (!verdict.sound) {
    res.unsound = true;
    res.outcome = QStringLiteral("refused");
    res.reason = verdict.reason;
    res.message = verdict.message;
    return res;
  }
  // Declining returns the default result, with sent 0 and empty texts, so a caller has to look at
  // the empty outcome to tell it from a failure. Without a confirm function the copy goes ahead.
  if (steps.confirm && !steps.confirm()) return res;
  QString thrown;
  // The exception becomes 0 inside the lambda, so it does not pass through the caller's around
  // function, and its text is kept in thrown because around hands back only an int. The lambda
  // refers to locals of this function, so around must have finished the copy when it returns.
  const auto send = [&]() -> int {
    try {
      return shared.Send(info);
    } catch (const std::exception& e) {
      thrown = QString::fromUtf8(e.what());
      return 0;
    }
  };
  res.sent = steps.around ? steps.around(send) : send();
  res.reason = thrown.isEmpty() ? shared.LastAction() : thrown;
  res.outcome = shared.LastOutcome();
  if (res.sent == 1) {
    if (res.outcome.isEmpty()) res.outcome = QStringLiteral("stored");
    return res;
  }
  // LastOutcome may hold a success word although Send did not return 1. For example, sent 0 with
  // "received" is reported as "failed", while another non-empty outcome is passed on unchanged.
  if (res.outcome.isEmpty() || res.outcome == u"stored" || res.outcome == u"received")
    res.outcome = QStringLiteral("failed");
  res.message =
      stillTakenOut(QStringLiteral("共有データの保管に失敗しました。"), res.reason, info.localPath);
  return res;
}

TStoreBackResult ReleaseSharedData(ISharedDataExchange& shared, const TSharedPathInfo& info) {
  TStoreBackResult res;
  QString thrown;
  try {
    // If Release throws, the assignment never happens and sent keeps its initial 0, which leads to
    // the failure message below.
    res.sent = shared.Release(info);
  } catch (const std::exception& e) {
    thrown = QString::fromUtf8(e.what());
  }
  res.reason = thrown.isEmpty() ? shared.LastAction() : thrown;
  res.outcome = res.sent == 1 ? QStringLiteral("released") : QStringLiteral("failed");
  if (res.sent != 1)
    res.message = stillTakenOut(QStringLiteral("受信した共有データを空きに戻せませんでした。"),
                                res.reason, info.localPath);
  return res;
}
