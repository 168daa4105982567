/*
 * Builds the start-up texts from the values passed in and keeps no state. An empty refusal means
 * that the start may go on: StartJob tests the text and not the number behind it. Lines inside one
 * message are parted by "\r", while the first page's texts are lists with one entry per line.
 */
#include "app/logic/StartupTexts.h"

#include "database/AppInfo.h"

QString AppInfoRefusal(int readResult) {
  if (readResult == kAppInfoRead) return {};
  if (readResult == kAppInfoNotFound)
    return QStringLiteral(
        "アプリケーションの設定ファイル(AppInfo.ini)"
        "が見つかりませんでした。\rアプリケーションを強制終了します。");
  if (readResult == -1)
    return QStringLiteral(
        "アプリケーションの設定ファイル(AppInfo.ini)"
        "の値を参照できませんでした。\rアプリケーションを強制終了します。");
  // -1 was taken above, so this covers -2 and below: the file itself rather than its values.
  if (readResult < -1)
    return QStringLiteral(
        "アプリケーションの設定ファイル(AppInfo.ini)"
        "を参照できませんでした。\rアプリケーションを強制終了します。");
  return {};
}

QString JobInitRefusal() {
  return QStringLiteral("起動情報の初期化に失敗しました。アプリケーションを強制終了します。");
}

QString VersionGateRefusal(const QString& productTitle, const QString& minimumVersion) {
  return QStringLiteral("このアプリケーションはインストールされている「") + productTitle +
         QStringLiteral("」のバージョンに対応していません。") + QStringLiteral("\r") +
         QStringLiteral("バージョン:") + minimumVersion +
         QStringLiteral("以降をインストールしてください。") + QStringLiteral("\r") +
         QStringLiteral("\r") + QStringLiteral("アプリケーションを強制終了します。");
}

QString StartupFailureText(const QString& appName) {
  return QStringLiteral("アプリケーションの初期化に失敗しました。\r%1を終了します。").arg(appName);
}

TFirstPageTexts FirstPageTexts(const QString& productName, const QString& targetName,
                               bool withHostWindow) {
  TFirstPageTexts t;
  // page4Caption stays empty on this branch.
  if (withHostWindow) {
    t.upper << QStringLiteral("『%1』から『%2』へデータの連動をおこないます。")
                   .arg(productName, targetName);
  } else {
    // Both names go in with one arg call, so a "%2" inside the product name is not taken for a
    // placeholder.
    t.upper
        << QStringLiteral("『%1』から『%2』へデータを連動させるための").arg(productName, targetName)
        << QStringLiteral("中間ファイルを作成します。");
    t.page4Caption =
        QStringLiteral("連動先となる『%1』で使用する中間ファイルを指定します。").arg(targetName);
  }
  t.lower << QStringLiteral("『%1』が起動している場合は終了してください。").arg(productName);
  // Five blank entries keep the closing line apart, which makes seven entries in all.
  for (int i = 0; i < 5; ++i) t.lower << QString();
  t.lower << QStringLiteral("作成を始めるには[次へ]をクリックしてください。");
  t.page2Caption =
      QStringLiteral("連動元となる対象データを「データ選択を開く」ボタンを押して指定します。");
  return t;
}
