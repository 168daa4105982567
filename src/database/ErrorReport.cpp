#include "database/ErrorReport.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "database/Environment.h"
#include "platform/Cp932.h"
#include "platform/FileUtils.h"
#include "platform/StopSignals.h"

namespace {

namespace fs = std::filesystem;

constexpr long kConsistencyCheck = 335544333;

const char* const kEndingNotice =
    "\r\r[OK]ボタンを押すとアプリケーションの終了処理に入ります。（[OK]"
    "後、何回かメッセージが表示される場合があります）"
    "\rアプリケーションが終了しましたら再起動して下さい。\r";

bool g_fatal = false;
std::function<QString()> g_dbName;
QStringList g_secrets;

// The texts this system never fills (serial, application and data version) stay empty.
const QString kSerial;
const QString kAppVersion;
const QString kDataVersion;

QString currentDatabaseName() {
  if (!g_dbName) return {};
  try {
    return g_dbName();
  } catch (...) {
    // A failing provider must not turn an error report into a second failure.
    return {};
  }
}

// The server's text is UTF-8 from the engine itself, but names and values quoted in it come
// from a connection in SJIS_0208 and may arrive as CP932 bytes.
QString serverText(const char* raw) {
  const QByteArray bytes(raw);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  try {
    return cp932::decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const Cp932Error&) {
    return QString::fromLatin1(bytes);
  }
}

// The database password, and any other secret registered, never reaches a log or a box, even
// when a server message happens to quote it.
QString masked(QString text) {
  QStringList secrets = g_secrets;
  secrets.append(systemDef().dbPassword);
  for (const QString& s : std::as_const(secrets)) {
    if (!s.isEmpty()) text.replace(s, QStringLiteral("****"), Qt::CaseInsensitive);
  }
  return text;
}

QString errorMessage(const fb::FbError& e) { return masked(serverText(e.what())); }

QString now() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

QString operatorCodeText() { return QString::number(systemDef().operatorCode()); }

QByteArray linesToBytes(const QStringList& lines) {
  QByteArray out;
  for (const QString& line : lines) {
    out += line.toUtf8();
    out += '\n';
  }
  return out;
}

bool appendTo(const fs::path& file, const QByteArray& bytes) {
  if (file.parent_path().empty()) return false;
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const bool written = f.write(bytes) == bytes.size();
  return f.flush() && written;
}

bool replace(const fs::path& file, const QByteArray& bytes) {
  if (file.parent_path().empty()) return false;
  return fileutil::writeFileAtomically(file, std::string_view(bytes.constData(), bytes.size()))
      .ok();
}

// The log folder is created at start-up; make sure it is there before falling back to it.
fs::path logFolder() {
  const fs::path dir = environment().logDir;
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }
  return dir;
}

// The error logs belong beside the program folder, but an installed program's parent folder
// is usually not writable: then they go to the log folder. A program installed by the package
// keeps its settings in /etc/kaldeo or ~/.config/kaldeo, whose parent is no place for logs:
// its logs go to the user's own state folder, which the user can always write and read.
// A log that cannot be written at all is given up silently; reporting the error to the user
// matters more.
fs::path errorLogParent() {
  const fs::path dir = environment().errorLogDir;
  if (dir.empty()) return environment().parentDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

void appendErrorLog(const QByteArray& bytes) {
  const fs::path parent = errorLogParent();
  if (!parent.empty() && appendTo(parent / "FB_ERROR.LOG", bytes)) return;
  const fs::path log = logFolder();
  if (!log.empty()) appendTo(log / "FB_ERROR.LOG", bytes);
}

void replaceErrorText(const QByteArray& bytes) {
  const fs::path parent = errorLogParent();
  if (!parent.empty() && replace(parent / "FB_ERROR.TXT", bytes)) return;
  const fs::path log = logFolder();
  if (!log.empty()) replace(log / "FB_ERROR.TXT", bytes);
}

void replaceAccessLog(const QByteArray& bytes) {
  const fs::path log = logFolder();
  if (!log.empty()) replace(log / "ErrFbAccess.txt", bytes);
}

// Splits like a list of text lines: CR LF, CR and LF each end a line; a break at the very end
// adds no empty line.
QStringList splitLines(const QString& text) {
  QStringList lines;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lines.append(current);
      current.clear();
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty()) lines.append(current);
  return lines;
}

}  // namespace

namespace {

void writeErrorLogs(const fb::FbError& e, const QString& context) {
  const long code = e.gdsCode();
  const int sqlCode = e.sqlCode();
  const QString explanation = IBErrorText(code, sqlCode);
  const QString serverMessage = errorMessage(e);
  const TSystemDef& sys = systemDef();

  const QString line1 = now() + QLatin1Char(',') + environment().computerName + QLatin1Char(',') +
                        operatorCodeText() + QStringLiteral(",Serial=") + kSerial +
                        QStringLiteral(",AppVer=") + kAppVersion + QStringLiteral(",DBName=") +
                        sys.hostName + QLatin1Char(':') + currentDatabaseName() +
                        QStringLiteral(",DataVer=") + kDataVersion;
  const QString line2 = QStringLiteral("Error=") + context + QStringLiteral(" [") +
                        QString::number(code) + QStringLiteral("] (") + QString::number(sqlCode) +
                        QStringLiteral(") ") + explanation + QLatin1Char(',') + serverMessage;
  const QByteArray logBytes = linesToBytes({line1, line2});
  appendErrorLog(logBytes);
  replaceAccessLog(logBytes);
}

}  // namespace

void LogIBError(const fb::FbError& e, const QString& context) { writeErrorLogs(e, context); }

QString ServerErrorText(const fb::FbError& e) { return errorMessage(e); }

void AppendLogNote(const QString& note) {
  appendErrorLog(
      linesToBytes({now() + QLatin1Char(',') + environment().computerName + QLatin1Char(',') +
                    operatorCodeText() + QLatin1Char(',') + masked(note)}));
}

void ReportIBError(const fb::FbError& e, const QString& context, const QString& message) {
  if (g_fatal) return;
  const long code = e.gdsCode();
  const int sqlCode = e.sqlCode();
  const QString explanation = IBErrorText(code, sqlCode);
  const QString serverMessage = errorMessage(e);
  const TSystemDef& sys = systemDef();
  writeErrorLogs(e, context);
  // A call cancelled or cut because the user stopped the run (or cancelled this work): the
  // stop says all there is.
  if (platform::stopOrCancelRequested() &&
      (e.hasCode(fb::gds::cancelled) || fb::isLostConnection(e)))
    return;

  QString text;
  bool fatalNow = false;
  // Every way of losing the connection (the network, a killed or restarted server, an ended
  // attachment) leaves the same useless attachment behind: one message and the clean end.
  if (fb::isLostConnection(e)) {
    fatalNow = true;
    text = QStringLiteral(
               "何らかの原因でネットワークが物理的に切断されている か "
               "Firebirdサービス(RDBMS)との通信が切断されました。") +
           QString::fromUtf8(kEndingNotice);
  } else if (code == kConsistencyCheck) {
    fatalNow = true;
    text = explanation + QString::fromUtf8(kEndingNotice);
  } else {
    text = message;
  }
  if (fatalNow) g_fatal = true;

  if (!text.isEmpty()) {
    if (fatalNow) {
      if (sys.connectMode == 0)
        text += QStringLiteral("\r※注意 共有サーバーのデータ利用時は自動保管されません。\r");
      showMessage(text, PromptIcon::Error, PromptButtons::Ok);
    } else {
      const QString detail = QStringLiteral("IBXエラーコード:") + QString::number(code) +
                             QLatin1Char('\r') + serverMessage + QLatin1Char('\r') + explanation;
      ShowErrorDetail(text, detail, PromptIcon::Error);
    }
  }
  if (fatalNow) userPrompt().requestTerminate();
}

void LogErrorNote(const QString& context, const QString& text) {
  const QString line1 = now() + QLatin1Char(',') + environment().computerName + QLatin1Char(',') +
                        operatorCodeText() + QStringLiteral(",Serial=") + kSerial +
                        QStringLiteral(",AppVer=") + kAppVersion;
  const QString line2 = QStringLiteral("Error=") + context + QLatin1Char(' ') + masked(text);
  appendErrorLog(linesToBytes({line1, line2}));
}

void ReportIBErrorTxt(const fb::FbError& e, const QString& title) {
  const long code = e.gdsCode();
  const int sqlCode = e.sqlCode();
  const QString crlf = QStringLiteral("\r\n");
  const QString text = title + crlf + QStringLiteral("ErrCode<") + QString::number(code) +
                       QStringLiteral(">  SQLCODE<") + QString::number(sqlCode) + QLatin1Char('>') +
                       crlf + errorMessage(e) + QLatin1Char('\r') + crlf +
                       IBErrorText(code, sqlCode) + crlf;
  showMessage(text, PromptIcon::Error, PromptButtons::Ok);

  QStringList lines = splitLines(text);
  lines << QStringLiteral("PG_VERSION[") + kAppVersion + QLatin1Char(']')
        << QStringLiteral("DB_VERSION[") + kDataVersion + QLatin1Char(']')
        << QStringLiteral("Serial[") + kSerial + QLatin1Char(']')
        << QStringLiteral("Server[") + systemDef().hostName + QLatin1Char(']')
        << QStringLiteral("DatabaseName[") + currentDatabaseName() + QLatin1Char(']') << now()
        << environment().computerName << operatorCodeText();
  const QByteArray bytes = linesToBytes(lines);
  replaceErrorText(bytes);
  appendErrorLog(bytes);
}

void ShowErrorDetail(const QString& message, const QString& detail, PromptIcon type) {
  if (message.isEmpty() && detail.isEmpty()) return;
  QString text = message;
  if (!detail.isEmpty()) text += QStringLiteral("\r\r[詳細情報]\r") + detail;
  showMessage(text, type, PromptButtons::Ok);
}

bool fatalDatabaseError() { return g_fatal; }
void resetFatalDatabaseErrorForTests() { g_fatal = false; }

void setCurrentDatabaseNameProvider(std::function<QString()> provider) {
  g_dbName = std::move(provider);
}

void registerSecretText(const QString& secret) {
  if (!secret.isEmpty() && !g_secrets.contains(secret)) g_secrets.append(secret);
}

void unregisterSecretText(const QString& secret) {
  for (qsizetype i = g_secrets.size() - 1; i >= 0; --i) {
    if (g_secrets[i] != secret) continue;
    QString& s = g_secrets[i];
    if (s.isDetached()) std::fill(s.begin(), s.end(), QChar());
    g_secrets.removeAt(i);
  }
}

void clearSecretTexts() { g_secrets.clear(); }
