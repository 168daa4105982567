#include "database/DM.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "database/BackupRestore.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/ServerFile.h"
#include "firebird/Embedded.h"
#include "firebird/Services.h"
#include "platform/EnvVars.h"
#include "platform/SystemInfo.h"
#include "platform/UserPrompt.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

std::filesystem::path fileName(const QString& file) {
  return std::filesystem::path(file.toStdString());
}

std::string userName() { return systemDef().dbUser.toStdString(); }
std::string password() { return systemDef().dbPassword.toStdString(); }

// The database name without a "host:" prefix (a one-letter prefix would be a drive letter).
QString withoutHost(const std::string& name) {
  const std::size_t colon = name.find(':');
  const std::string path = colon != std::string::npos && colon > 1 ? name.substr(colon + 1) : name;
  return QString::fromStdString(path);
}

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

std::unique_ptr<TDM> g_dataModule;

// The validation helper (KALDEO_FBCHECK overrides): an installed program's private helper,
// found from the running program (bin/../libexec/kaldeo), else beside the program folder;
// empty when missing.
std::filesystem::path fbCheckTool() {
  if (const char* p = envvars::get(envvars::kFbCheck)) return p;
  std::error_code ec;
  const std::filesystem::path installed =
      platform::executableFolder() / KALDEO_LIBEXEC_FROM_BIN / "kaldeo-fbcheck";
  if (std::filesystem::is_regular_file(installed, ec)) return installed.lexically_normal();
  const std::filesystem::path beside = environment().programDir / "kaldeo-fbcheck";
  if (!environment().programDir.empty() && std::filesystem::exists(beside, ec)) return beside;
  return {};
}

enum class Verdict { Sound, Damaged, NotChecked, NoTool };

// The embedded engine can fault while it reads a damaged file; validating in a process of
// its own keeps that fault from ending the program. A helper killed while validating died
// on that file, which is taken as damage.
Verdict validateInChild(const std::filesystem::path& tool, const std::string& databasePath) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(envvars::kFbUser.name), systemDef().dbUser);
  env.insert(QString::fromLatin1(envvars::kFbPassword.name),
             systemDef().dbPassword);  // never on the command line
  p.setProcessEnvironment(env);
  p.start(QString::fromStdString(tool.string()),
          {QStringLiteral("validate"), QString::fromStdString(databasePath)});
  if (!p.waitForStarted(-1)) return Verdict::NoTool;
  p.waitForFinished(-1);
  const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  if (out == QStringLiteral("SOUND")) return Verdict::Sound;
  if (out == QStringLiteral("DAMAGED")) return Verdict::Damaged;
  if (out.startsWith(QStringLiteral("NOTCHECKED"))) return Verdict::NotChecked;
  return p.exitStatus() == QProcess::CrashExit ? Verdict::Damaged : Verdict::NotChecked;
}

}  // namespace

void ReportDatabaseFailure(const std::exception& e, const QString& context,
                           const QString& message) {
  if (const auto* fe = dynamic_cast<const fb::FbError*>(&e); fe && fe->isServerError()) {
    ReportIBError(*fe, context, message);
  } else {
    ShowErrorDetail(message, QString::fromUtf8(e.what()), PromptIcon::Error);
  }
}

TDM::TDM() {
  const std::filesystem::path& data = environment().dataDir;
  fb::prepareEmbeddedEnvironment(data.empty() ? std::filesystem::path() : data / "fblock");
  setCurrentDatabaseNameProvider([this] { return withoutHost(IBDatabaseDAT.databaseName()); });
}

TDM::~TDM() { setCurrentDatabaseNameProvider(nullptr); }

// ------------------------------------------------------------------------ path rule

bool TDM::IsLocal(int connectMode, const QString& host) {
  return connectMode == 0 || host == kLocalHost;
}

std::string TDM::DatabasePath(int connectMode, const QString& host,
                              const std::filesystem::path& folder, const QString& file) {
  const std::string path = (folder / fileName(file)).string();
  if (!IsLocal(connectMode, host)) return host.toStdString() + ":" + path;
  return path;
}

std::string TDM::DropDatabasePath(int connectMode, const QString& host,
                                  const std::filesystem::path& folder, const QString& file) {
  const std::string path = (folder / fileName(file)).string();
  if (connectMode != 0) return host.toStdString() + ":" + path;
  return path;
}

void TDM::SetConnectParams(fb::Database& db) {
  db.params() = fb::connectionParams(userName(), password());
}

void TDM::connectDatabase(fb::Database& db, const QString& host,
                          const std::filesystem::path& folder, const QString& file) {
  const int mode = systemDef().connectMode;
  db.setSqlDialect(3);
  db.params().clear();
  db.setDatabaseName(DatabasePath(mode, host, folder, file));
  // Stand-alone: the embedded engine only, never a silent detour to a server.
  db.setEmbeddedOnly(mode == 0);
  db.setConnectTimeout(systemDef().connectTimeout);
  SetConnectParams(db);
  // A desk's logon lives as long as its system-database attachment: the tag lets another
  // desk tell a logon entry left by a dead program from one of a running program.
  if (&db == &IBDatabaseDEF && !IsLocal(mode, host))
    db.params().push_back("process_name=" + DeskTag(environment().computerName));
  db.connect();
}

std::string TDM::DeskTag(const QString& computerName) {
  return "kaldeo-desk:" + QUrl::toPercentEncoding(computerName.trimmed().toUpper()).toStdString();
}

// ------------------------------------------------------------------------ connections

bool TDM::fnAccDefConnected(const QString& hostIn, bool reportErrors) {
  const QString host = hostIn.isEmpty() ? systemDef().hostName : hostIn;
  if (IBDatabaseDEF.connected()) return true;
  try {
    connectDatabase(IBDatabaseDEF, host, systemDef().sysDir, environment().appInfo.dataDefFile);
    return IBDatabaseDEF.connected();
  } catch (const std::exception& e) {
    if (!reportErrors) throw;
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnAccDefConnected"),
                          QStringLiteral("システムデータベースの接続処理に失敗しました。"));
    return false;
  }
}

bool TDM::fnFileManConnected(const QString& hostIn) {
  try {
    const std::filesystem::path file = systemDef().sysDir / "qzfileman.fdb";
    if (!FileExistsByMode(*this, file, systemDef().connectMode)) return false;
    const QString host = hostIn.isEmpty() ? systemDef().hostName : hostIn;
    if (IBFileMan.connected()) return true;
    connectDatabase(IBFileMan, host, systemDef().sysDir, QStringLiteral("qzfileman.fdb"));
    return IBFileMan.connected();
  } catch (const std::exception&) {
    return false;  // backup and restore go on without the file-management database
  }
}

bool TDM::fnAccDatConnected(const QString& hostIn, const std::filesystem::path& folderIn,
                            bool writeDataInfo) {
  const QString host = hostIn.isEmpty() ? systemDef().hostName : hostIn;
  const std::filesystem::path folder = folderIn.empty() ? systemDef().dataPath : folderIn;
  const QString message = QStringLiteral(
      "ユーザーデータベースの接続処理に失敗しました。\rDBファイルが削除、破損 または "
      "使用中の可能性がありますので接続パスを確認して下さい。");
  // A rebuild stopped inside its swap left the original aside and no database: it goes back
  // before anything looks for the file.
  if (systemDef().connectMode == 0) {
    QString recovered;
    const bool putBack = backuprestore::RecoverInterruptedSwap(
        folder / QFile::encodeName(environment().appInfo.dataFile).toStdString(), &recovered);
    if (!recovered.isEmpty())
      showMessage(recovered, putBack ? PromptIcon::Information : PromptIcon::Error);
  }
  try {
    IBDatabaseDAT.disconnect();
    connectDatabase(IBDatabaseDAT, host, folder, environment().appInfo.dataFile);
    if (writeDataInfo && dataInfoWriter_)
      dataInfoWriter_->onOpened(*this, folder, systemDef().connectMode == 0);
    return IBDatabaseDAT.connected();
  } catch (const fb::FbError& e) {
    if (!e.isServerError()) {
      ReportDatabaseFailure(e, QStringLiteral("TDM.fnAccDatConnected"), message);
      return false;
    }
    ReportIBError(e, QStringLiteral("TDM.fnAccDatConnected"), message);
    // A missing or unreadable file is no sign of damage inside it, nor is a lost connection
    // (and a check over a dead link would only wait for its own time-out).
    if (e.gdsCode() != fb::gds::ioError && !fb::isLostConnection(e))
      CallDataCheckHook(host, folder, false, true);
    return false;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnAccDatConnected"), message);
    return false;
  }
}

bool TDM::fnAccDatDisconnected(const std::filesystem::path& folderIn, bool writeDataInfo,
                               bool updateDataList) {
  const std::filesystem::path folder = folderIn.empty() ? systemDef().dataPath : folderIn;
  const QString context = QStringLiteral("TDM.fnAccDatDisconnected");
  const QString message = QStringLiteral("ユーザーデータベースの切断処理に失敗しました。");
  if ((writeDataInfo || updateDataList) && dataInfoWriter_) {
    try {
      dataInfoWriter_->onClosing(*this, folder, writeDataInfo && systemDef().connectMode == 0,
                                 updateDataList);
    } catch (const std::exception& e) {
      ReportDatabaseFailure(e, context, message);
    }
  }
  try {
    IBDatabaseDAT.disconnect();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, context, message);  // the handle is released all the same
  }
  IBDatabaseDAT.params().clear();
  return true;
}

bool TDM::inUseLocally(const std::string& target) {
  // The embedded engine of another process holds its files exclusively; its attachments are
  // not visible to this process's services, but an attach attempt tells.
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) return false;
  fb::Database probe;
  probe.setDatabaseName(target);
  probe.setEmbeddedOnly(true);
  SetConnectParams(probe);
  try {
    probe.connect();
    probe.disconnect();
    return false;
  } catch (const fb::FbError& e) {
    if (e.hasCode(fb::gds::fileInUse)) return true;
    throw;
  }
}

bool TDM::AccDatInConnection(int kind, const QString& host, bool keepOwnConnection,
                             const std::filesystem::path& folder) {
  return AccDatInUse(kind, host, keepOwnConnection, folder).inUse;
}

std::optional<bool> TDM::inUseByServices(const QString& host, const QString& wanted, int mode) {
  const QString key = host + QLatin1Char('|') + systemDef().dbUser;
  if (noServiceAccess_.contains(key)) return std::nullopt;
  std::vector<std::string> attached;
  try {
    fb::ServiceManager svc(host.toStdString(), userName(), password(), systemDef().connectTimeout);
    attached = svc.attachedDatabases();
  } catch (const fb::FbError& e) {
    if (!e.hasCode(fb::gds::noServicePrivilege)) throw;
    // Only the server's administrator may ask; the product's own account may not. Not a fault
    // of the desk: the data set itself tells what this account may see.
    noServiceAccess_.insert(key);
    return std::nullopt;
  }
  for (const std::string& name : attached) {
    const QString shortName =
        QString::fromStdString(ShortPathByMode(*this, name, mode).string()).toLower();
    if (shortName == wanted) return true;
  }
  return false;
}

TInUseAnswer TDM::inUseByMonitoring(const std::string& databaseName) {
  fb::Database probe;
  probe.setSqlDialect(3);
  probe.setDatabaseName(databaseName);
  probe.setConnectTimeout(systemDef().connectTimeout);
  SetConnectParams(probe);
  probe.connect();
  TInUseAnswer answer;
  {
    fb::Transaction tr(probe, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    // System attachments (the garbage collector, the cache writer) are the server's own.
    q.setSql(
        "SELECT COUNT(*) FROM MON$ATTACHMENTS "
        "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND COALESCE(MON$SYSTEM_FLAG, 0) = 0");
    q.execQuery();
    answer.inUse = !q.eof() && q.field(0).asInteger() > 0;
    q.close();
    // Who may see every attachment: the administrator, and the database's owner. Any other
    // account sees only the attachments of its own name.
    q.setSql(
        "SELECT IIF(CURRENT_USER = 'SYSDBA' OR CURRENT_ROLE = 'RDB$ADMIN' "
        "OR CURRENT_USER = TRIM(MON$OWNER), 1, 0) FROM MON$DATABASE");
    q.execQuery();
    answer.complete = !q.eof() && q.field(0).asInteger() == 1;
    q.close();
    tr.commit();
  }
  probe.disconnect();
  return answer;
}

TInUseAnswer TDM::AccDatInUse(int kind, const QString& hostIn, bool keepOwnConnection,
                              const std::filesystem::path& folder) {
  TInUseAnswer answer;
  if (isBlank(folder.string())) return answer;
  const QString host = hostIn.isEmpty() ? systemDef().hostName : hostIn;
  const int mode = systemDef().connectMode;
  const QString& file =
      kind == 0 ? environment().appInfo.dataDefFile : environment().appInfo.dataFile;
  fb::Database& own = kind == 0 ? IBDatabaseDEF : IBDatabaseDAT;
  const QString context = QStringLiteral("TDM.AccDatInConnection");
  const QString message = QStringLiteral("データベースの使用情報の取得に失敗しました。");
  const bool ownWasConnected = own.connected();
  try {
    // Paths on this system are case-sensitive: compare without regard to case, as the
    // product does, but never change the case of a path that is opened.
    const std::filesystem::path target = folder / fileName(file);
    const QString wanted =
        QString::fromStdString(ShortPathByMode(*this, target, mode).string()).toLower();
    const bool local = IsLocal(mode, host);
    if (!keepOwnConnection && own.connected()) own.disconnect();
    if (local) {
      fb::ServiceManager svc(std::string(), userName(), password());
      for (const std::string& name : svc.attachedDatabases()) {
        const QString shortName =
            QString::fromStdString(ShortPathByMode(*this, name, mode).string()).toLower();
        if (shortName == wanted) answer.inUse = true;
      }
      if (!answer.inUse) answer.inUse = inUseLocally(target.string());
    } else if (const std::optional<bool> byServices = inUseByServices(host, wanted, mode)) {
      answer.inUse = *byServices;
    } else {
      answer = inUseByMonitoring(DatabasePath(mode, host, folder, file));
    }
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, context, message);
  }
  if (!keepOwnConnection && ownWasConnected && !own.connected()) {
    try {
      own.connect();
    } catch (const std::exception& e) {
      ReportDatabaseFailure(e, context, message);
    }
  }
  return answer;
}

bool TDM::AccDatDropDatabase(const QString& hostIn, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  const QString host = hostIn.isEmpty() ? systemDef().hostName : hostIn;
  const int mode = systemDef().connectMode;
  try {
    fb::Database db;
    db.setSqlDialect(3);
    db.setDatabaseName(DropDatabasePath(mode, host, folder, environment().appInfo.dataFile));
    db.setEmbeddedOnly(mode == 0);
    db.setConnectTimeout(systemDef().connectTimeout);
    SetConnectParams(db);
    db.connect();
    db.dropDatabase();
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(
        e, QStringLiteral("TDM.AccDatDropDatabase"),
        QStringLiteral(
            "ユーザーデータベースの削除処理に失敗しました。\r接続パスを確認して下さい。"));
    return false;
  }
}

// ------------------------------------------------------------------------ data checks

bool TDM::ValidateAccDat(TServiceProtocol protocol, const QString& host,
                         const std::string& databasePath) {
  const bool wasConnected = IBDatabaseDAT.connected();
  bool sound = true;
  try {
    // Validation needs the database to itself.
    if (wasConnected) IBDatabaseDAT.disconnect();
    const std::filesystem::path tool =
        protocol == TServiceProtocol::Local ? fbCheckTool() : std::filesystem::path();
    const Verdict verdict = tool.empty() ? Verdict::NoTool : validateInChild(tool, databasePath);
    if (verdict == Verdict::NotChecked) return true;
    if (verdict != Verdict::NoTool) {
      sound = verdict == Verdict::Sound;
      if (wasConnected) {
        try {
          IBDatabaseDAT.connect();
        } catch (const std::exception&) {
          // The next use of the company database reports it.
        }
      }
      return sound;
    }
    fb::ServiceManager svc(protocol == TServiceProtocol::Local ? std::string() : host.toStdString(),
                           userName(), password(), systemDef().connectTimeout);
    svc.validateFull(databasePath, [&](const std::string& line) {
      if (isBlank(line)) return true;
      sound = false;
      return false;
    });
  } catch (const fb::FbError& e) {
    // Only a validation that ran and found errors marks the data damaged. One that could not
    // run (wrong login, network, the file in use or missing) has checked nothing: a busy
    // server or a mistyped password must not brand healthy data as broken.
    return !fb::isDamageReport(e);
  } catch (const std::exception&) {
    return true;
  }
  if (wasConnected) {
    try {
      IBDatabaseDAT.connect();
    } catch (const std::exception&) {
      // The next use of the company database reports it.
    }
  }
  return sound;
}

bool TDM::CallDataCheckHook(const QString& host, const std::filesystem::path& folder, bool force,
                            bool quiet) {
  if (!force) {
    const int setting = dataCheckSetting_ ? dataCheckSetting_() : 1;
    if (setting != 1) return true;
  }
  if (!dataCheckHook_) return true;
  return dataCheckHook_(host, folder, quiet);
}

// ------------------------------------------------------------------------ factories

std::unique_ptr<fb::Query> TDM::CreateAccQuery(const QString& databaseName, bool snapshot) {
  try {
    if (databaseName == QStringLiteral("ACCDEF"))
      return std::make_unique<fb::Query>(IBTransactionDEF);
    return std::make_unique<fb::Query>(snapshot ? IBTransactionDATSS : IBTransactionDAT);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<fb::Statement> TDM::CreateAccSQL(const QString& databaseName, bool snapshot) {
  try {
    if (databaseName == QStringLiteral("ACCDEF"))
      return std::make_unique<fb::Statement>(IBTransactionDEF);
    return std::make_unique<fb::Statement>(snapshot ? IBTransactionDATSS : IBTransactionDAT);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// ------------------------------------------------------------------------ the instance

TDM& CreateDataModule() {
  g_dataModule.reset();
  g_dataModule = std::make_unique<TDM>();
  return *g_dataModule;
}

void DestroyDataModule() { g_dataModule.reset(); }

bool DataModuleExists() { return g_dataModule != nullptr; }

TDM& DM() {
  if (!g_dataModule) throw std::logic_error("the data module has not been created");
  return *g_dataModule;
}
