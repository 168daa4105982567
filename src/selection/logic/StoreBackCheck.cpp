#include "selection/logic/StoreBackCheck.h"

#include <QFile>
#include <exception>
#include <vector>

#include "database/DM.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "firebird/Database.h"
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
    db.setEmbeddedOnly(mode == 0);
    TDM::SetConnectParams(db);
    db.connect();
    db.disconnect();
    return {};
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  }
}

}  // namespace

TStoreBackVerdict CheckBeforeStoreBack(TDM& dm, ISharedDataExchange& shared, const QString& host,
                                       const fs::path& folder) {
  std::vector<fs::path> sets{folder};
  for (const fs::path& m : shared.MemberDataSets(folder)) sets.push_back(m);
  TStoreBackVerdict v;
  for (const fs::path& set : sets) {
    if (shared.IsDamaged(set)) {
      v.reason = QStringLiteral("破損の印があります: ") + pathQ(set);
    } else if (const QString why = attachProblem(host, set); !why.isEmpty()) {
      v.reason = QStringLiteral("データベースを開けません: ") + pathQ(set) + QStringLiteral("\r") +
                 why.trimmed();
    } else if (!dm.CallDataCheckHook(host, set, true, true)) {
      v.reason = QStringLiteral("データ検証で破損が見つかりました: ") + pathQ(set);
    }
    if (!v.reason.isEmpty()) break;
  }
  if (v.reason.isEmpty()) return v;
  v.sound = false;
  v.message =
      QStringLiteral(
          "合算・分散データに破損したデータが存在するため、共有データの自動保管を中止します。\r") +
      v.reason +
      QStringLiteral(
          "\r共有サーバーのデータは取得したときのまま残り、このコンピュータが取得したままです。\r"
          "データのバックアップを行っている場合は、適正な方法で破損前の状態へ戻してから、もう一度"
          "実行して下さい。\r作業フォルダのデータファイルを削除すると、次回は共有サーバーのデータを"
          "取得し直します。");
  return v;
}
