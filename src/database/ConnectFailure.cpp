/*
 * Turns a failed connection to the database server into a cause and a Japanese message for the
 * user. One part checks how the host name is written, without any connection; the other sorts an
 * fb::FbError by its codes, the system error and the time the attempt took. The functions share no
 * changing state and only return their results, so showing the text is left to the caller.
 */
#include "database/ConnectFailure.h"

#include <cerrno>

#include "database/ErrorReport.h"

namespace {

const QString kCr = QStringLiteral("\r");

QString withDetail(const QString& text, const fb::FbError& e) {
  return text + kCr + kCr + QStringLiteral("[詳細情報]") + kCr + ServerErrorText(e) +
         QStringLiteral(" (エラーコード:%1)").arg(e.gdsCode());
}

}  // namespace

// Returns the character that is missing or misplaced, or nullopt when none is found. An empty host
// passes.
std::optional<QString> HostSyntaxProblem(const QString& host) {
  QString h = host.trimmed();
  if (h.startsWith(QLatin1Char('['))) {
    const qsizetype close = h.indexOf(QLatin1Char(']'));
    if (close < 0) return QStringLiteral("]");
    // Colons inside the brackets belong to the address, so only the rest is checked: "[::1]/3051"
    // leaves "/3051" and passes, while "server:3051" is reported with ":".
    h = h.mid(close + 1);
  }
  if (h.contains(QLatin1Char(':'))) return QStringLiteral(":");
  return std::nullopt;
}

QString HostSyntaxMessage(const QString& host) {
  return QStringLiteral("データサーバーのコンピュータ名「%1」の書き方が正しくありません。")
             .arg(host) +
         kCr +
         QStringLiteral(
             "ポート番号を指定するときは「コンピュータ名/ポート番号」の形で書いて下さい"
             "（例: server/3051）。");
}

// The order of the tests matters, because one error can carry several codes and the first match
// wins. The timeout test must precede the refused-connection test, since both accept
// netConnectError. With a limit of 10 seconds, an attempt counts as timed out from 9500 ms; with a
// limit of 0, never.
TConnectFailure DescribeConnectFailure(const fb::FbError& e, const QString& host,
                                       const QString& databasePath,
                                       std::chrono::milliseconds elapsed, int timeoutSeconds) {
  TConnectFailure f;
  // The attempt ran into its time limit (a little early counts: the library rounds).
  const bool timedOut =
      timeoutSeconds > 0 && elapsed >= std::chrono::milliseconds(timeoutSeconds * 1000 - 500);
  if (e.hasCode(fb::gds::loginFailed)) {
    f.cause = TConnectCause::WrongAccount;
    f.message = QStringLiteral("データサーバーがデータベースのアカウントを受け付けませんでした。") +
                kCr +
                QStringLiteral(
                    "設定ファイルの USER と PASSWORD "
                    "がサーバーのアカウントと一致しているか確認して下さい。");
  } else if (e.hasCode(fb::gds::netLookupError)) {
    f.cause = TConnectCause::UnknownHost;
    f.message = QStringLiteral("データサーバーのコンピュータ「%1」が見つかりません。").arg(host) +
                kCr + QStringLiteral("コンピュータ名またはIPアドレスを確認して下さい。");
  } else if (timedOut && (e.hasCode(fb::gds::connectReject) || fb::isLostConnection(e) ||
                          e.hasCode(fb::gds::netConnectError))) {
    f.cause = TConnectCause::Timeout;
    f.message = QStringLiteral("データサーバー「%1」が %2 秒以内に応答しませんでした。")
                    .arg(host)
                    .arg(timeoutSeconds) +
                kCr +
                QStringLiteral(
                    "サーバーが停止していないか、コンピュータ名とポート番号が"
                    "Firebirdのものか確認して下さい。");
  } else if (e.hasCode(fb::gds::netConnectError) &&
             (e.osError() == 0 || e.osError() == ECONNREFUSED)) {
    // The library quotes no system error for a refused connection; a host that cannot be
    // reached at all runs into the timeout above instead.
    f.cause = TConnectCause::NobodyListening;
    f.message = QStringLiteral("データサーバー「%1」への接続を受け付けるプログラムがありません。")
                    .arg(host) +
                kCr +
                QStringLiteral(
                    "サーバーでFirebirdが起動しているか、ポート番号"
                    "（「コンピュータ名/ポート番号」）が正しいか確認して下さい。");
  } else if (e.hasCode(fb::gds::ioError) || e.hasCode(fb::gds::unavailable)) {
    f.cause = TConnectCause::CannotOpenFile;
    f.message = QStringLiteral("データサーバーがデータベースファイルを開けませんでした。") + kCr +
                databasePath + kCr +
                QStringLiteral(
                    "データの場所がサーバー上にあり、Firebirdのサービスが"
                    "読み書きできるか確認して下さい。");
  } else {
    // A netConnectError with a system error other than ECONNREFUSED also ends here, unless it
    // timed out or carries one of the file codes above.
    f.cause = TConnectCause::Other;
    f.message = QStringLiteral("財務システムデータベースの接続処理に失敗しました。") + kCr +
                QStringLiteral("[例外内容]") + kCr +
                QStringLiteral("(IBXエラーコード:%1) %2")
                    .arg(e.gdsCode())
                    .arg(IBErrorText(e.gdsCode(), e.sqlCode()));
  }
  // Added once after the branches, so every cause keeps the server's own text and code.
  f.message = withDetail(f.message, e);
  return f;
}
