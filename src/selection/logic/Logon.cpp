#include "selection/logic/Logon.h"

#include <string.h>

#include <chrono>
#include <exception>
#include <thread>

#include "database/ConnectFailure.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/IBErrorText.h"
#include "database/SysDef.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"
#include "selection/logic/LogonSettings.h"

namespace {

const QString kCr = QStringLiteral("\r");

void error(const QString& text) { showMessage(text, PromptIcon::Error); }

QString connectFailedText(const QString& detail) {
  return QStringLiteral("財務システムデータベースの接続処理に失敗しました。") + kCr +
         QStringLiteral("[例外内容]") + kCr + detail;
}

void showConnectFailure(const fb::FbError& e) {
  if (e.gdsCode() != fb::gds::ioError && !fb::isLostConnection(e)) {
    error(connectFailedText(QStringLiteral("(IBXエラーコード:%1) %2")
                                .arg(e.gdsCode())
                                .arg(IBErrorText(e.gdsCode(), e.sqlCode()))));
    return;
  }
  QString text = QStringLiteral("ログイン処理に失敗しました。以下の理由が考えられます。");
  if (systemDef().connectMode == 0) {
    text += kCr + QStringLiteral("１）データファイルが見つからない。") + kCr +
            QStringLiteral("２）別のプロセスがデータファイルを使用中。");
  } else {
    text += kCr +
            QStringLiteral("１）サーバー上でFireBirdサービスが起動しているか確認して下さい。") +
            kCr +
            QStringLiteral(
                "２）ログイン画面の[サーバー設定]"
                "ボタンを押して正しい情報が設定されているか確認して下さい。") +
            kCr +
            QStringLiteral(
                "３）Windowsファイヤーウォール(市販のセキュリティソフト含む)"
                "が有効の場合は、このアプリケーションがサーバーと通信できる状態か確認して下さい。");
  }
  error(text);
}

// The password leaves this object wiped, on every path out of the logon.
class SecretGuard {
 public:
  explicit SecretGuard(QString& password) : password_(password) { registerSecretText(password_); }
  ~SecretGuard() {
    if (bytes_) WipeSecret(*bytes_);
    // The error texts no longer need to mask it: nothing of the logon can be logged now.
    unregisterSecretText(password_);
    WipeSecret(password_);
  }
  SecretGuard(const SecretGuard&) = delete;
  SecretGuard& operator=(const SecretGuard&) = delete;
  std::optional<std::string>& bytes() { return bytes_; }

 private:
  QString& password_;
  std::optional<std::string> bytes_;
};

// Removes the row the logon procedure made when the logon then fails, so that no run that
// is not logged on leaves its entry behind.
void removeEntryQuietly() {
  try {
    TDM& dm = DM();
    if (dm.IBTransactionDEF.active()) dm.IBTransactionDEF.rollback();
    DeleteLogonInfo();
  } catch (const std::exception&) {
    // DeleteLogonInfo reports its own failure; nothing more can be done here.
  }
}

// The logon entry that refused an operator, and whether it is stale: left by a program of
// this system (APPVERSION 2) whose system-database attachment is gone (the program was killed,
// or the server restarted since), while this account can see every attachment. Entries of
// the accounting product itself are never judged: its attachments carry no desk name.
struct THolder {
  bool found = false;
  QString computer;
  QString time;
  bool stale = false;
};

THolder examineHolder(fb::Transaction& tr, std::int32_t fullCode) {
  THolder h;
  fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql(
      "SELECT PCNAME, CAST(LOGONTIME AS VARCHAR(24)), APPVERSION FROM LOGONUSERLIST "
      "WHERE OPCODE=:OPCODE");
  q.paramByName("OPCODE").setInteger(fullCode);
  q.execQuery();
  int appVersion = 0;
  if (!q.eof()) {
    h.found = true;
    h.computer = cp932::tryDecode(q.field(0).asString()).value_or(QString()).trimmed();
    h.time = QString::fromStdString(q.field(1).asString()).left(19);
    h.time.replace(QLatin1Char('-'), QLatin1Char('/'));
    appVersion = q.field(2).asInteger();
  }
  q.close();
  if (h.found && appVersion == 2 && !h.computer.isEmpty()) {
    q.setSql(
        "SELECT IIF(CURRENT_USER = 'SYSDBA' OR CURRENT_ROLE = 'RDB$ADMIN' "
        "OR CURRENT_USER = TRIM(MON$OWNER), 1, 0) FROM MON$DATABASE");
    q.execQuery();
    const bool seesAll = !q.eof() && q.field(0).asInteger() == 1;
    q.close();
    if (seesAll) {
      q.setSql(
          "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
          "AND MON$REMOTE_PROCESS = :TAG");
      q.paramByName("TAG").setString(TDM::DeskTag(h.computer));
      q.execQuery();
      h.stale = !q.eof() && q.field(0).asInteger() == 0;
      q.close();
    }
  }
  scope.commit();
  return h;
}

bool isLogonRace(const fb::FbError& e) {
  for (long code : {fb::gds::lockConflict, fb::gds::updateConflict, 335544665L /* unique key */,
                    335544349L /* duplicate in a unique index */})
    if (e.hasCode(code)) return true;
  return false;
}

void removeStaleEntry(fb::Transaction& tr, std::int32_t fullCode, const THolder& h) {
  fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql("DELETE FROM LOGONUSERLIST WHERE OPCODE=:OPCODE AND APPVERSION=2");
  q.paramByName("OPCODE").setInteger(fullCode);
  q.execQuery();
  q.close();
  scope.commit();
  AppendLogNote(QStringLiteral("TLogonBox.OKBtnClick: 接続の残っていないログイン情報"
                               "（コンピュータ %1、%2）を削除しました。")
                    .arg(h.computer, h.time));
}

}  // namespace

TLogonInfo& logonInfo() {
  static TLogonInfo info;
  return info;
}

void WipeSecret(QString& text) {
  if (!text.isEmpty() && !text.isDetached()) {
    // Another copy shares the buffer (data() would only wipe a fresh copy): whoever holds the
    // last reference wipes it. Let go of ours.
    text = QString();
    return;
  }
  if (!text.isEmpty())
    explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  text.clear();
}

void WipeSecret(std::string& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

QString TLogon::WrongCodeMessage() {
  return QStringLiteral(
      "コードまたはパスワードが違います。\r正しいコードまたはパスワードを入力して下さい。");
}

QString LogonCancelledMessage(int connectMode, const QString& host) {
  if (connectMode == 0) return QStringLiteral("ログイン処理を中止しました。");
  return QStringLiteral("データサーバー（%1）への接続を中止しました。").arg(host) + kCr +
         QStringLiteral(
             "サーバー上でFirebirdサービスが応答しているか、[サーバー設定]ボタンを押して"
             "正しい情報が設定されているか確認して下さい。");
}

QString TLogon::FailedMessage() {
  return QStringLiteral("ログイン処理に失敗しました。\r%1を終了します。")
      .arg(systemDef().appNameForMessages);
}

TLogonStep TLogon::Attempt(const TLogonRequest& request, QString& password) {
  SecretGuard secret(password);
  TSystemDef& def = systemDef();
  TLogonInfo& info = logonInfo();
  info.loggedOn = false;
  def.connectMode = static_cast<std::uint8_t>(request.kind == kConnectServer ? 1 : 0);

  // 1. The connection of the chosen kind.
  if (!ReadConnectionSettings(request.kind)) {
    error(QStringLiteral("iniファイルよりデータベース情報の取得に失敗しました。"));
    return {};
  }
  if (request.kind == kConnectServer && request.hostOverride) def.hostName = *request.hostOverride;

  // 2. A code is a number above 9; nothing is asked of the server otherwise.
  bool isNumber = false;
  const qlonglong code = request.codeText.trimmed().toLongLong(&isNumber);
  if (!isNumber || code <= 9 || code > 0x7fffffff) {
    error(WrongCodeMessage());
    return {TLogonOutcome::StayOpen, TLogonFocus::Code};
  }
  secret.bytes() = cp932::tryEncode(password);
  if (!secret.bytes()) {
    // No password of the product holds characters outside CP932.
    error(WrongCodeMessage());
    return {TLogonOutcome::StayOpen, TLogonFocus::Code};
  }

  // 3. A client needs its data server.
  if (def.connectMode == 1) {
    QString missing;
    if (def.hostName.trimmed().isEmpty())
      missing = QStringLiteral("データサーバーのコンピュータ名が設定されていません。\r");
    else if (def.sysDir.empty())
      missing = QStringLiteral("データサーバー上のデータパスが設定されていません。\r");
    if (!missing.isEmpty()) {
      error(missing + QStringLiteral("[サーバー設定]ボタンを押して正しい情報を入力して下さい。"));
      return {};
    }
    if (HostSyntaxProblem(def.hostName)) {
      error(HostSyntaxMessage(def.hostName));
      return {};
    }
  }

  // 4. A fresh connection of the system database with these settings.
  TDM& dm = DM();
  const auto attachStarted = std::chrono::steady_clock::now();
  try {
    dm.IBDatabaseDEF.disconnect();
    dm.fnAccDefConnected(def.hostName, false);
  } catch (const fb::FbError& e) {
    if (def.connectMode == 1) {
      // Through a server every cause has its own remedy; the engine's text goes along.
      LogIBError(e, QStringLiteral("TLogonBox.OKBtnClick"));
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - attachStarted);
      error(DescribeConnectFailure(
                e, def.hostName,
                QString::fromStdString(
                    (def.sysDir / environment().appInfo.dataDefFile.toStdString()).string()),
                elapsed, def.connectTimeout)
                .message);
    } else {
      showConnectFailure(e);
    }
    return {};
  } catch (const std::exception& e) {
    error(connectFailedText(QString::fromLocal8Bit(e.what())));
    return {};
  }

  // 5. and 6. The server's logon procedure, then the operator's row.
  def.loginCode = 0;
  fb::Transaction& tr = dm.IBTransactionDEF;
  bool entryMade = false;
  try {
    int num = -1;
    std::int32_t loginCode = 0;
    std::int32_t jobLevel = 0;
    THolder holder;
    int races = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
      fb::Query q(tr);
      q.setKeepPrepared(false);  // the password would stay in the engine's copy of the input
      q.setSql(
          "SELECT NUM,LOGINCODE,JOBLEVEL FROM "
          "LOGONUSERTEST(:PCNAME,:GROUPID,:OPCODE,:APPVERSION,:PASWORD)");
      q.paramByName("PCNAME").setString(
          cp932::tryEncode(environment().computerName).value_or(std::string("PCNAME-ERROR")));
      q.paramByName("GROUPID").setInteger(def.groupCode);
      q.paramByName("OPCODE").setInteger(static_cast<std::int32_t>(code));
      q.paramByName("APPVERSION").setInteger(2);
      q.paramByName("PASWORD").setString(*secret.bytes());
      try {
        q.execQuery();
      } catch (const fb::FbError& e) {
        q.paramByName("PASWORD").setString(std::string(secret.bytes()->size(), '\0'));
        // Two programs of one desk logging the same operator on at the same moment: the
        // procedure's entry of the one collides with the other's. The later one replaces
        // the entry once the first has committed.
        if (races < 5 && isLogonRace(e) && !platform::stopOrCancelRequested()) {
          ++races;
          scope.rollbackQuietly();
          std::this_thread::sleep_for(std::chrono::milliseconds(50 * races));
          --attempt;
          continue;
        }
        throw;
      } catch (...) {
        q.paramByName("PASWORD").setString(std::string(secret.bytes()->size(), '\0'));
        throw;
      }
      q.paramByName("PASWORD").setString(std::string(secret.bytes()->size(), '\0'));
      if (!q.eof()) {
        num = q.fieldByName("NUM").asInteger();
        loginCode = q.fieldByName("LOGINCODE").asInteger();
        jobLevel = q.fieldByName("JOBLEVEL").asInteger();
      }
      q.close();
      scope.commit();
      if (num != -3 || attempt > 0 || def.connectMode != 1) break;
      const std::int32_t fullCode =
          static_cast<std::int32_t>(static_cast<std::int64_t>(def.groupCode) * 10000 + code);
      holder = examineHolder(tr, fullCode);
      if (!holder.stale) break;
      removeStaleEntry(tr, fullCode, holder);
    }
    entryMade = num == 0 || num == 1;
    if (num == -1) {
      error(WrongCodeMessage());
      return {TLogonOutcome::StayOpen, TLogonFocus::Code};
    }
    if (num == -3) {
      QString text = QStringLiteral(
          "指定したユーザーは既にシステムへログインしているため、ログインできませんでした。");
      if (holder.found && !holder.computer.isEmpty())
        text += kCr + QStringLiteral("（コンピュータ: %1　ログイン日時: %2）")
                          .arg(holder.computer, holder.time);
      error(text);
      return {};
    }
    if (!entryMade) {
      // An answer this program does not know: not logged on.
      error(FailedMessage());
      return {TLogonOutcome::Failed};
    }

    def.loginCode = loginCode;
    def.jobLevel = jobLevel;
    {
      fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
      fb::Query op(tr);
      op.setSql(
          "SELECT OPNAME,JIMUSHO,OKINIIRI FROM OPERATOR WHERE GROUPID=:GROUPID AND "
          "OPCODE=:OPCODE");
      op.paramByName("GROUPID").setInteger(def.groupCode);
      op.paramByName("OPCODE").setInteger(loginCode);
      op.execQuery();
      operatorSettings().operatorName.clear();
      info.office.clear();
      info.favourites = 0;
      if (!op.eof()) {
        operatorSettings().operatorName = op.fieldByName("OPNAME").asString();
        info.office = cp932::tryDecode(op.fieldByName("JIMUSHO").asString()).value_or(QString());
        info.favourites = op.fieldByName("OKINIIRI").asInteger();
      }
      op.close();
      fb::Query adm(tr);
      adm.setSql("SELECT MYNUMBER_ADM FROM OPERATOR WHERE (GROUPID=:GROUPID) AND (OPCODE=:OPCODE)");
      adm.paramByName("GROUPID").setInteger(def.groupCode);
      adm.paramByName("OPCODE").setInteger(loginCode);
      adm.execQuery();
      info.myNumberAdmin = adm.eof() ? 0 : adm.fieldByName("MYNUMBER_ADM").asInteger();
      adm.close();
      scope.commit();
    }
    RememberConnectionKind(request.kind);
    info.loggedOn = true;
    return {TLogonOutcome::LoggedOn};
  } catch (const fb::FbError& e) {
    try {
      if (tr.active()) tr.rollback();
    } catch (...) {
    }
    ReportIBError(e, QStringLiteral("TLogonBox.OKBtnClick"), QString());
    // A stop signal or the user's キャンセル cancels the call under way (the password check
    // among them): that is a stop, not a failed logon.
    if (platform::stopOrCancelRequested()) {
      if (entryMade) removeEntryQuietly();
      def.loginCode = 0;
      platform::throwIfStopRequested();
    }
    error(FailedMessage());
  } catch (const std::exception& e) {
    try {
      if (tr.active()) tr.rollback();
    } catch (...) {
    }
    ShowErrorDetail(FailedMessage(), QString::fromLocal8Bit(e.what()), PromptIcon::Error);
  }
  if (entryMade) removeEntryQuietly();
  def.loginCode = 0;
  return {TLogonOutcome::Failed};
}
