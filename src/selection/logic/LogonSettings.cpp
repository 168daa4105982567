/*
 * Moves connection settings between the product settings file, the shared system settings and the
 * fields of the settings dialog. No IniFile is kept between calls, so a change made to the file by
 * one call is there for the next to read. A logon runs ReadConnectionSettings before it connects
 * and RememberConnectionKind once the operator's row has been read. SaveServerSettings updates the
 * file and then the system settings, while TestServerConnection changes neither. File trouble
 * comes back as false, 0, empty fields or a message.
 */
#include "selection/logic/LogonSettings.h"

#include <QFile>
#include <chrono>
#include <exception>

#include "database/ConnectFailure.h"
#include "database/DbDefaults.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "firebird/Database.h"
#include "platform/IniFile.h"

namespace {

const QString kApplication = QStringLiteral("APPLICATION");
const QString kConnect = QStringLiteral("CONNECT");

QString yesNo(bool on) { return on ? QStringLiteral("YES") : QStringLiteral("NO"); }

QString pathText(const std::filesystem::path& p) { return QFile::decodeName(p.c_str()); }

// A section without an account reads as the product's own database account, like the
// product does; otherwise a settings file without a SERVER section could never be saved
// from the settings dialog, whose account fields are hidden.
TConnectionSection readSection(const IniFile& ini, int kind) {
  TConnectionSection s = ReadConnectionSection(ini, ConnectionSectionName(kind), {});
  // The fallbacks take the casing SaveServerSettings stores, so a default account shown in the
  // dialog and saved unchanged reads back the same.
  if (s.user.isEmpty()) s.user = defaultDbUser().toUpper();
  if (s.password.isEmpty()) s.password = defaultDbPassword().toLower();
  return s;
}

}  // namespace

QString ConnectionSectionName(int kind) {
  switch (kind) {
    case kConnectServer:
      return QStringLiteral("SERVER");
    case kConnectSbc:
      return QStringLiteral("SBC");
    default:
      return QStringLiteral("LOCAL");
  }
}

bool WriteDefaultSettingsFile() {
  try {
    WriteDefaultProductSettings(environment().productSettingsFile, systemDef());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadConnectionSettings(int kind) {
  try {
    IniFile ini(environment().productSettingsFile);
    if (ini.loadFailed()) return false;
    // The whole section is read before the first assignment below, so an exception while reading
    // cannot leave the system settings half replaced.
    const TConnectionSection s = readSection(ini, kind);
    TSystemDef& def = systemDef();
    // Overwrites whatever host was set before, which is why TLogon::Attempt applies its host
    // override only after this call.
    def.hostName = s.hostName;
    def.goGlobal = s.goGlobal;
    def.sysDir = s.sysDir;
    def.dbUser = s.user;
    def.dbPassword = s.password;
    def.connectTimeout = s.connectTimeout;
    // The group field stays hidden in this program: the group code keeps its start value.
    def.group = false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int LastConnectionKind() {
  try {
    IniFile ini(environment().productSettingsFile);
    // An unreadable file gives the same answer as a stored 0, so callers cannot tell the two
    // apart.
    if (ini.loadFailed()) return 0;
    return ini.readInteger(kApplication, kConnect, 0);
  } catch (const std::exception&) {
    return 0;
  }
}

int PreferredConnectionKind() {
  // Any value but 0 counts as a client: a stored 2 (SBC) yields kConnectServer, not kConnectSbc.
  return LastConnectionKind() != kConnectLocal ? kConnectServer : kConnectLocal;
}

bool RememberConnectionKind(int kind) {
  try {
    IniFile ini(environment().productSettingsFile);
    // Most logons repeat the last kind: the file then stays as it is (see IniFile::save).
    ini.writeInteger(kApplication, kConnect, kind);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TServerSettingsInput ServerSettingsShown() {
  TServerSettingsInput shown;
  try {
    IniFile ini(environment().productSettingsFile);
    // On failure the fields stay empty and the mode keeps its initial kConnectServer.
    if (ini.loadFailed()) return shown;
    const TConnectionSection s = readSection(ini, kConnectServer);
    shown.hostName = s.hostName;
    shown.sysDir = pathText(s.sysDir);
    shown.user = s.user;
    shown.password = s.password;
  } catch (const std::exception&) {
  }
  return shown;
}

TServerSettingsResult SaveServerSettings(const TServerSettingsInput& in) {
  TServerSettingsResult r;
  QString host = in.hostName.trimmed().toLower();
  const QString user = in.user.trimmed().toUpper();
  // Not trimmed, unlike the host and user: spaces at either end count as part of the password.
  const QString password = in.password.toLower();
  // Cleared before the host check, so a host typed in stand-alone mode is dropped without a
  // message. The check itself applies to kConnectServer only.
  if (in.mode == kConnectLocal) host.clear();
  if (in.mode == kConnectServer && host.isEmpty()) {
    r.message = QStringLiteral("コンピュータ名が指定されていません。\r入力してください。");
    r.focus = TServerSettingsResult::Host;
    return r;
  }
  if (user.isEmpty()) {
    r.message = QStringLiteral("データベースのユーザーが指定されていません。\r入力してください。");
    r.focus = TServerSettingsResult::User;
    return r;
  }
  if (password.isEmpty()) {
    r.message =
        QStringLiteral("データベースのパスワードが指定されていません。\r入力してください。");
    r.focus = TServerSettingsResult::Password;
    return r;
  }
  const QString section = ConnectionSectionName(in.mode);
  try {
    IniFile ini(environment().productSettingsFile);
    // Thrown to reach the handler below, so an unreadable file gets the same message as a failed
    // write.
    if (ini.loadFailed()) throw IniError(ini.loadError().toStdString());
    // Holds the writes back until save(), so the section's six values go to the file together.
    ini.setAutoSave(false);
    ini.writeString(section, QStringLiteral("HOSTNAME"), host);
    ini.writeString(section, QStringLiteral("GOGLOBAL"), yesNo(false));
    ini.writeString(section, QStringLiteral("GROUP"), yesNo(false));
    ini.writeString(section, QStringLiteral("SYSDIR"), in.sysDir.trimmed());
    ini.writeString(section, QStringLiteral("USER"), user);
    ini.writeString(section, QStringLiteral("PASSWORD"), password);
    ini.save();
  } catch (const std::exception&) {
    r.message = QStringLiteral("データサーバーの設定を保存できませんでした。\r") +
                pathText(environment().productSettingsFile);
    r.focus = TServerSettingsResult::Host;
    return r;
  }
  // Reached only after the save succeeded; a refused or failed save leaves the running settings as
  // they were.
  TSystemDef& def = systemDef();
  def.hostName = host;
  // The file keeps the path as typed, while the running settings take its native form.
  def.sysDir = storedPathToNative(in.sysDir.trimmed());
  def.dbUser = user;
  def.dbPassword = password;
  def.goGlobal = false;
  return r;
}

TConnectionTestResult TestServerConnection(const TServerSettingsInput& input) {
  TConnectionTestResult r;
  const QString host = input.hostName.trimmed().toLower();
  if (host.isEmpty()) {
    r.message = QStringLiteral("コンピュータ名が指定されていません。\r入力してください。");
    return r;
  }
  if (HostSyntaxProblem(host)) {
    r.message = HostSyntaxMessage(host);
    return r;
  }
  // Stays in force when the settings file cannot be read; otherwise the SERVER section's value
  // replaces it.
  int timeout = systemDef().connectTimeout;
  try {
    IniFile ini(environment().productSettingsFile);
    if (!ini.loadFailed())
      timeout =
          ReadConnectionSection(ini, ConnectionSectionName(kConnectServer), {}).connectTimeout;
  } catch (const std::exception&) {
    // The default timeout then.
  }
  QString user = input.user.trimmed().toUpper();
  QString password = input.password.toLower();
  // An empty account is tested as the default one here, whereas SaveServerSettings refuses it.
  if (user.isEmpty()) user = defaultDbUser().toUpper();
  if (password.isEmpty()) password = defaultDbPassword().toLower();
  const std::filesystem::path file = std::filesystem::path(input.sysDir.trimmed().toStdString()) /
                                     environment().appInfo.dataDefFile.toStdString();
  // A connection of its own, so the test leaves the program's system database connection alone.
  fb::Database db;
  // Firebird's host:path form: host "srv1" and folder "/data/sys" give "srv1:/data/sys/" followed
  // by the data file's name.
  db.setDatabaseName(host.toStdString() + ":" + file.string());
  db.setConnectTimeout(timeout);
  db.params() = fb::connectionParams(user.toStdString(), password.toStdString());
  // Must come before the attempt and last until the failure has been logged and described, so that
  // the error texts can mask the password.
  registerSecretText(password);
  // Taken right before connecting, so that the failure description can set the time waited against
  // the timeout.
  const auto started = std::chrono::steady_clock::now();
  try {
    db.connect();
    db.disconnect();
    // Set only after both attach and detach went through; an FbError from either is reported as a
    // failed test.
    r.ok = true;
    r.message =
        QStringLiteral("データサーバー「%1」のシステムデータベースに接続できました。").arg(host);
  } catch (const fb::FbError& e) {
    LogIBError(e, QStringLiteral("TAppIniCreateBox.ConnectTest"));
    r.message = DescribeConnectFailure(e, host, QString::fromStdString(file.string()),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started),
                                       timeout)
                    .message;
  }
  unregisterSecretText(password);
  return r;
}
