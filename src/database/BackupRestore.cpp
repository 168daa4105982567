#include "database/BackupRestore.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/ServerFile.h"
#include "database/SysDef.h"
#include "firebird/Database.h"
#include "firebird/Services.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/EnvVars.h"
#include "platform/FileUtils.h"

namespace fs = std::filesystem;

namespace backuprestore {

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

std::string qualified(const std::string& host, const std::string& path) {
  return host.empty() ? path : host + ":" + path;
}

void attach(fb::Database& db, const std::string& host, const Login& login,
            const std::string& path) {
  db.setSqlDialect(3);
  db.setDatabaseName(qualified(host, path));
  db.setEmbeddedOnly(host.empty());
  db.params() = fb::connectionParams(login.user, login.password);
  db.setConnectTimeout(login.connectTimeout);
  db.connect();
}

// Whether another client has the database attached on the server. The services' list answers
// for the administrator; any other account asks the database's own monitoring table, and an
// account that may see only its own attachments answers "in use": the swap must never replace
// a file under a client it cannot see.
bool attachedOnServer(const std::string& host, const Login& login, const std::string& path) {
  const QString wanted = QString::fromStdString(path).toLower();
  try {
    fb::ServiceManager svc(host, login.user, login.password, login.connectTimeout);
    for (const std::string& name : svc.attachedDatabases())
      if (QString::fromStdString(name).toLower() == wanted) return true;
    return false;
  } catch (const fb::FbError& e) {
    if (!e.hasCode(fb::gds::noServicePrivilege)) throw;
  }
  fb::Database db;
  attach(db, host, login, path);
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Query q(tr);
  q.setSql(
      "SELECT (SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
      "AND COALESCE(MON$SYSTEM_FLAG, 0) = 0), IIF(CURRENT_USER = 'SYSDBA' OR CURRENT_ROLE = "
      "'RDB$ADMIN' OR CURRENT_USER = TRIM(MON$OWNER), 1, 0) FROM MON$DATABASE");
  q.execQuery();
  const bool inUse = q.eof() || q.field(0).asInteger() > 0 || q.field(1).asInteger() != 1;
  q.close();
  tr.commit();
  db.disconnect();
  return inUse;
}

// A private folder for one run of the tool's log: two runs at once (two programs, two
// tests) never share a log, and no other user can plant one.
class LogFolder {
 public:
  explicit LogFolder(const fs::path& base) {
    std::string pattern = (base / "kaldeo-gbak-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~LogFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path logBase(const GbakOptions& o) {
  std::error_code ec;
  if (!o.logFolder.empty()) return o.logFolder;
  const fs::path work = environment().userTempDir;
  if (!work.empty() && fs::is_directory(work, ec)) return work;
  return fs::temp_directory_path(ec);
}

// Runs the tool with an argument vector (no shell between us and it) and the password in its
// environment. A log that says "ERROR", or an exit that is not a clean 0, is a failure: the
// tool's own word for it, with the log as the detail.
void runGbak(const Login& login, QStringList args, const GbakOptions& o, const QString& cannotStart,
             const QString& failedPrefix) {
  const fs::path tool = gbakTool(o);
  const LogFolder folder(logBase(o));
  if (folder.path().empty()) fail(cannotStart);
  const fs::path log = folder.path() / "gbak.log";
  args.prepend(QString::fromStdString(log.string()));
  args.prepend(QStringLiteral("-y"));
  args.prepend(QString::fromStdString(login.user));
  args.prepend(QStringLiteral("-user"));

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ISC_USER"), QString::fromStdString(login.user));
  env.insert(QStringLiteral("ISC_PASSWORD"), QString::fromStdString(login.password));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QString::fromStdString(tool.string()), args);
  if (tool.empty() || !p.waitForStarted(-1)) fail(cannotStart);
  p.waitForFinished(-1);
  const QByteArray output = p.readAll();

  QString logText;
  QFile f(QString::fromStdString(log.string()));
  if (f.open(QIODevice::ReadOnly)) logText = QString::fromLocal8Bit(f.readAll());
  const bool clean = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (logText.contains(QStringLiteral("ERROR")) || !clean) {
    QString detail = logText.trimmed();
    if (detail.isEmpty()) detail = QString::fromLocal8Bit(output).trimmed();
    if (detail.isEmpty()) detail = QStringLiteral("終了コード %1").arg(clean ? 0 : p.exitCode());
    fail(failedPrefix + detail);
  }
}

bool localExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// ------------------------------------------------------------------ files of a rebuild

// How the rebuild renames and removes its files: locally, or through the server's
// procedures of the system database when the data lie on the server's disks.
class RebuildFiles {
 public:
  virtual ~RebuildFiles() = default;
  virtual bool exists(const fs::path& p) = 0;
  virtual bool rename(const fs::path& from, const fs::path& to) = 0;
  virtual bool remove(const fs::path& p) = 0;
  virtual bool copy(const fs::path& from, const fs::path& to) = 0;
};

class LocalFiles : public RebuildFiles {
 public:
  bool exists(const fs::path& p) override { return localExists(p); }
  bool rename(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
  }
  bool remove(const fs::path& p) override {
    std::error_code ec;
    fs::remove(p, ec);
    return !ec;
  }
  bool copy(const fs::path& from, const fs::path& to) override {
    return fileutil::copyFile(from, to);
  }
};

class ServerFiles : public RebuildFiles {
 public:
  ServerFiles(const std::string& systemDatabase, const Login& login) {
    db_.setSqlDialect(3);
    db_.setDatabaseName(systemDatabase);
    db_.params() = fb::connectionParams(login.user, login.password);
    db_.connect();
  }
  bool exists(const fs::path& p) override { return op("FEXIST", p, {}); }
  // The server has no rename: a complete copy first, the source removed only after it.
  bool rename(const fs::path& from, const fs::path& to) override {
    if (!op("FCOPY", from, to)) return false;
    if (op("FDEL", from, {})) return true;
    op("FDEL", to, {});
    return false;
  }
  bool remove(const fs::path& p) override { return op("FDEL", p, {}); }
  bool copy(const fs::path& from, const fs::path& to) override { return op("FCOPY", from, to); }

 private:
  bool op(const char* mode, const fs::path& a, const fs::path& b) {
    fb::Transaction tr(db_, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT WBOOL FROM FILEOPERATION(:MODE,:FILEPATH1,:FILEPATH2)");
    q.paramByName("MODE").setString(mode);
    q.paramByName("FILEPATH1").setString(cp932::encode(QString::fromStdString(a.string())));
    q.paramByName("FILEPATH2").setString(cp932::encode(QString::fromStdString(b.string())));
    q.execQuery();
    const bool ok = !q.eof() && q.fieldByName("WBOOL").asInteger() == 1;
    q.close();
    tr.commit();
    return ok;
  }
  fb::Database db_;
};

// Rows of every table of the database (views and temporary tables left out).
std::map<std::string, std::int64_t> tableCounts(const std::string& host, const Login& login,
                                                const std::string& path) {
  fb::Database db;
  attach(db, host, login, path);
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  std::vector<std::string> tables;
  {
    fb::Query q(tr);
    q.setSql(
        "SELECT TRIM(RDB$RELATION_NAME) AS NAME FROM RDB$RELATIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL "
        "AND COALESCE(RDB$RELATION_TYPE, 0) = 0 ORDER BY 1");
    q.execQuery();
    for (; !q.eof(); q.next()) tables.push_back(q.fieldByName("NAME").asString());
    q.close();
  }
  std::map<std::string, std::int64_t> counts;
  for (const std::string& t : tables) {
    std::string quoted;  // a name from the catalogue, quoted as an identifier
    for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    fb::Query q(tr);
    q.setSql("SELECT COUNT(*) AS N FROM \"" + quoted + "\"");
    q.execQuery();
    counts[t] = q.fieldByName("N").asInt64();
    q.close();
  }
  tr.commit();
  db.disconnect();
  return counts;
}

// An engine that has a database open holds a lock on its file (exclusive in this program's
// stand-alone mode, shared where several server processes share it). Taking the exclusive
// lock ourselves tells whether anyone has it open without attaching (an attachment writes
// to the file), and holding it keeps every engine out until the rebuild has ended.
class DatabaseFileLock {
 public:
  enum class State { Locked, InUse, Missing };
  explicit DatabaseFileLock(const fs::path& file) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      state_ = State::Missing;
      return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      state_ = errno == EWOULDBLOCK ? State::InUse : State::Missing;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~DatabaseFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DatabaseFileLock(const DatabaseFileLock&) = delete;
  DatabaseFileLock& operator=(const DatabaseFileLock&) = delete;
  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::Locked;
};

QString inUseText() {
  return QStringLiteral(
      "現在、他のユーザーがデータに接続中です。"
      "他のユーザーがデータに接続している間はデータの再構築は行えません。");
}

// "... finishing. 123456 bytes written" -> 123456
std::optional<std::uintmax_t> bytesWritten(const std::string& line) {
  const std::string tail = " bytes written";
  const std::size_t end = line.rfind(tail);
  if (end == std::string::npos) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(line[begin - 1]))) --begin;
  if (begin == end) return std::nullopt;
  return std::stoull(line.substr(begin, end - begin));
}

std::mutex g_hookMutex;
TBackupRestoreThread::StageHook g_stageHook;

}  // namespace

bool databaseFileInUse(const fs::path& file) {
  return DatabaseFileLock(file).state() == DatabaseFileLock::State::InUse;
}

// ---------------------------------------------------------------------------- services

void serviceBackup(const std::string& host, const Login& login, const std::string& databasePath,
                   const std::string& backupFile, const LineHandler& onLine) {
  fb::ServiceManager svc(host, login.user, login.password, login.connectTimeout);
  svc.backup(databasePath, backupFile, fb::BackupOptions{}, [&](const std::string& line) {
    if (onLine) onLine(line);
    return true;
  });
}

void serviceRestore(const std::string& host, const Login& login, const std::string& backupFile,
                    const std::string& databasePath, bool keepIndexes, bool replace,
                    const LineHandler& onLine) {
  fb::RestoreOptions o;
  o.replace = replace;
  o.keepIndexes = keepIndexes;
  fb::ServiceManager svc(host, login.user, login.password, login.connectTimeout);
  svc.restore(backupFile, databasePath, o, [&](const std::string& line) {
    if (onLine) onLine(line);
    return true;
  });
}

// ---------------------------------------------------------------------------- gbak

fs::path gbakTool(const GbakOptions& o) {
  if (!o.tool.empty()) return o.tool;
  if (const char* p = envvars::get(envvars::kGbak)) return p;
  return QStandardPaths::findExecutable(QStringLiteral("gbak")).toStdString();
}

void gbakBackup(const std::string& host, const Login& login, const std::string& databasePath,
                const std::string& backupFile, const GbakOptions& o) {
  runGbak(
      login,
      {QStringLiteral("-b"), QStringLiteral("-g"),
       QString::fromStdString(qualified(host, databasePath)), QString::fromStdString(backupFile)},
      o, QStringLiteral("バックアップツール(gbak.exe)が起動出来ませんでした。\r処理を終了します。"),
      QStringLiteral("バックアップ中にエラーが発生しました。\r"));
}

void gbakRestore(const std::string& host, const Login& login, bool keepIndexes,
                 const std::string& backupFile, const std::string& databasePath,
                 const GbakOptions& o) {
  // The backup file of a server lies on the server's disks: the tool itself says when it
  // is missing. A local one is checked before anything starts.
  if (host.empty() && !localExists(backupFile))
    fail(QStringLiteral("バックアップファイルが見つかりません。\r%1")
             .arg(QString::fromStdString(backupFile)));
  QStringList args{QStringLiteral("-r"), QStringLiteral("-bu"), QStringLiteral("4096"),
                   QStringLiteral("-p"), QStringLiteral("16384")};
  if (!keepIndexes) args << QStringLiteral("-i");
  args << QString::fromStdString(backupFile)
       << QString::fromStdString(qualified(host, databasePath));
  runGbak(login, args, o,
          QStringLiteral("レストアツール(gbak.exe)が起動出来ませんでした。\r処理を終了します。"),
          QStringLiteral("レストア中にエラーが発生しました。\r"));
}

// ---------------------------------------------------------------------------- OPINF

bool isCompanyDatabaseFile(const fs::path& path) {
  const QString file = environment().appInfo.dataFile;
  return !file.isEmpty() &&
         QString::fromStdString(path.filename().string()).compare(file, Qt::CaseInsensitive) == 0;
}

void clearOperatorEntries(const std::string& host, const Login& login,
                          const std::string& databasePath) {
  fb::Database db;
  attach(db, host, login, databasePath);
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  db.executeImmediate(tr, "DELETE FROM OPINF");
  tr.commit();
  db.disconnect();
}

// ---------------------------------------------------------------------------- rebuild

TBackupRestoreThread::TBackupRestoreThread(RebuildRequest request, QObject* parent)
    : QThread(parent), request_(std::move(request)) {
  // Read here, on the thread that owns the settings, not by the worker.
  clearOperators_ = isCompanyDatabaseFile(pathsFor(request_).final);
  gbak_.tool = gbakTool();
  gbak_.logFolder = logBase({});
}

TBackupRestoreThread::~TBackupRestoreThread() { wait(); }

bool TBackupRestoreThread::Result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_.ok;
}

RebuildOutcome TBackupRestoreThread::outcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

void TBackupRestoreThread::setStageHookForTests(StageHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_stageHook = std::move(hook);
}

RebuildPaths TBackupRestoreThread::pathsFor(const RebuildRequest& r) {
  RebuildPaths p;
  p.final = r.operation == 2 ? r.target : r.source;
  const fs::path folder = p.final.parent_path();
  const std::string name = p.final.filename().string();
  p.copy = folder / (name + ".rebuild.src");
  p.backup = folder / (name + ".rebuild.fbk");
  p.restored = folder / (name + ".rebuild.new");
  p.setAside = folder / (name + ".rebuild.old");
  return p;
}

bool RecoverInterruptedSwap(const fs::path& database, QString* message) {
  const fs::path aside = database.string() + ".rebuild.old";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(database, ec)) ||
      !fs::is_regular_file(fs::symlink_status(aside, ec)))
    return false;
  const QString name = QFile::decodeName(database.c_str());
  if (::rename(aside.c_str(), database.c_str()) != 0) {
    if (message)
      *message = QStringLiteral(
                     "再構築の途中で止まったため、元のデータベースが %1 に退避されたまま"
                     "です。元に戻せませんでした。\r%1 を %2 に名前を変えて下さい。")
                     .arg(QFile::decodeName(aside.c_str()), name);
    return false;
  }
  if (message)
    *message = QStringLiteral("再構築の途中で止まったデータベースを元に戻しました。\r%1").arg(name);
  return true;
}

void matchFileAccess(const fs::path& file, const fs::path& like) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (!like.empty() && ::stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(fd, st.st_mode & 0777);
  } else {
    ::fchmod(fd, 0600);
  }
  ::close(fd);
}

void TBackupRestoreThread::run() {
  const RebuildRequest& r = request_;
  const RebuildPaths paths = pathsFor(r);
  const bool localHost = r.host.isEmpty() || r.host == kLocalHost;
  // The services of this process's engine, or the server's over TCP/IP.
  const std::string svcHost = localHost ? std::string() : r.host.toStdString();
  const bool viaGbak = r.useGbak && r.host != kLocalHost;
  const std::string gbakHost = r.host.toStdString();
  RebuildOutcome out;
  RebuildStage stage = RebuildStage::None;
  std::unique_ptr<RebuildFiles> files;
  std::unique_ptr<DatabaseFileLock> lock;
  bool ownFilesMade = false;

  auto enter = [&](RebuildStage next, const QString& text) {
    stage = next;
    if (progress_) progress_(text);
    StageHook hook;
    {
      std::lock_guard<std::mutex> guard(g_hookMutex);
      hook = g_stageHook;
    }
    if (hook) hook(next, paths);
  };

  try {
    const bool serverFiles = r.connectMode != 0 && !localHost;
    if (serverFiles)
      files = std::make_unique<ServerFiles>(r.systemDatabase, r.login);
    else
      files = std::make_unique<LocalFiles>();
    // The set-aside original of an earlier rebuild that stopped in the middle of its swap may
    // be the only good copy: never overwrite it. Without a database beside it, it goes back;
    // with one, a person looks.
    if (!serverFiles && r.operation == 3) RecoverInterruptedSwap(paths.final, nullptr);
    if (files->exists(paths.setAside))
      fail(QStringLiteral("前回の再構築で退避したデータベースが残っています。\r%1")
               .arg(QString::fromStdString(paths.setAside.string())));
    // The original is only ever copied and renamed, never attached: an attachment writes to
    // the file, and a failed rebuild must leave it exactly as it was.
    if (!serverFiles) {
      lock = std::make_unique<DatabaseFileLock>(r.source);
      if (lock->state() == DatabaseFileLock::State::InUse) fail(inUseText());
      if (lock->state() == DatabaseFileLock::State::Missing)
        fail(QStringLiteral("データベースが見つかりません。\r%1")
                 .arg(QString::fromStdString(r.source.string())));
    }
    // Our own leftovers of a run that stopped before its swap.
    ownFilesMade = true;
    for (const fs::path& p : {paths.copy, paths.backup, paths.restored})
      if (files->exists(p)) files->remove(p);

    enter(RebuildStage::Backup, QStringLiteral("コピー"));
    if (!files->copy(r.source, paths.copy))
      fail(QStringLiteral("会計データのコピーを作成できませんでした。"));
    // Copies of the books are private while they exist.
    if (!serverFiles) matchFileAccess(paths.copy, {});
    if (progress_) progress_(QStringLiteral("バックアップ"));
    // The services' last line names the size written; a backup file that is shorter at the
    // restore makes the engine ask on its standard input for the "next volume".
    std::optional<std::uintmax_t> written;
    if (viaGbak)
      gbakBackup(gbakHost, r.login, paths.copy.string(), paths.backup.string(), gbak_);
    else
      serviceBackup(svcHost, r.login, paths.copy.string(), paths.backup.string(),
                    [&](const std::string& line) {
                      if (auto n = bytesWritten(line)) written = n;
                    });

    if (!serverFiles) matchFileAccess(paths.backup, {});
    enter(RebuildStage::Restore, QStringLiteral("復元"));
    if (written && !serverFiles) {
      std::error_code ec;
      if (fs::file_size(paths.backup, ec) != *written || ec)
        fail(QStringLiteral("バックアップファイルが不完全です。"));
    }
    if (viaGbak)
      gbakRestore(gbakHost, r.login, r.keepIndexes, paths.backup.string(), paths.restored.string(),
                  gbak_);
    else
      serviceRestore(svcHost, r.login, paths.backup.string(), paths.restored.string(),
                     r.keepIndexes, false);
    if (clearOperators_) clearOperatorEntries(svcHost, r.login, paths.restored.string());

    // The rebuilt database is the one it replaces to everybody else: same mode, owner, group.
    if (!serverFiles) matchFileAccess(paths.restored, r.source);
    enter(RebuildStage::Check, QStringLiteral("検査"));
    {
      auto before = tableCounts(svcHost, r.login, paths.copy.string());
      auto after = tableCounts(svcHost, r.login, paths.restored.string());
      before.erase("OPINF");
      after.erase("OPINF");
      if (before != after)
        fail(QStringLiteral("復元したデータベースの内容が元のデータと一致しません。"));
      fb::ServiceManager svc(svcHost, r.login.user, r.login.password, r.login.connectTimeout);
      bool sound = true;
      svc.validateFull(paths.restored.string(), [&](const std::string& line) {
        if (line.find_first_not_of(" \t\r\n") == std::string::npos) return true;
        sound = false;
        return false;
      });
      if (!sound) fail(QStringLiteral("復元したデータベースの検査で異常が見つかりました。"));
    }

    enter(RebuildStage::Swap, QStringLiteral("入れ替え"));
    if (serverFiles) {
      // Someone who attached meanwhile would lose the work done in the old file.
      if (attachedOnServer(svcHost, r.login, paths.final.string())) fail(inUseText());
    }
    const bool hadFinal = files->exists(paths.final);
    if (hadFinal && !files->rename(paths.final, paths.setAside))
      fail(QStringLiteral("データベースの入れ替え（元のデータの退避）に失敗しました。"));
    if (!files->rename(paths.restored, paths.final)) {
      if (hadFinal && !files->rename(paths.setAside, paths.final)) {
        out.originalKept = false;
        out.setAside = paths.setAside;
      }
      fail(QStringLiteral("データベースの入れ替えに失敗しました。"));
    }
    if (hadFinal) files->remove(paths.setAside);
    stage = RebuildStage::Done;
    out.ok = true;
  } catch (const fb::FbError& e) {
    out.error = QString::fromUtf8(e.what());
    out.serverError = true;
  } catch (const std::exception& e) {
    out.error = QString::fromUtf8(e.what());
  }
  if (!out.ok) out.failedAt = stage;
  if (files && ownFilesMade) {
    try {
      for (const fs::path& p : {paths.copy, paths.backup, paths.restored})
        if (files->exists(p)) files->remove(p);
    } catch (const std::exception&) {
      // Leftovers are removed by the next rebuild; the outcome already says what happened.
    }
  }
  lock.reset();
  std::lock_guard<std::mutex> guard(mutex_);
  outcome_ = out;
}

}  // namespace backuprestore

// ---------------------------------------------------------------------------- TDM

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

backuprestore::Login dmLogin() {
  return {systemDef().dbUser.toStdString(), systemDef().dbPassword.toStdString(),
          systemDef().connectTimeout};
}

std::string serviceHost(TServiceProtocol protocol, const QString& host) {
  return protocol == TServiceProtocol::TcpIp ? host.toStdString() : std::string();
}

}  // namespace

bool TDM::BackupFDB(TServiceProtocol protocol, const QString& host, bool direct,
                    const std::filesystem::path& backupFile, const std::string& databasePath) {
  fs::path output = backupFile;
  try {
    if (!direct) {
      QString name = environment().appInfo.dataBackupFile;
      if (name.isEmpty()) name = QStringLiteral("backup.fbk");
      output = fs::path(databasePath).parent_path() /
               fs::path(name.toStdString()).replace_extension(".fb_");
    }
    backuprestore::serviceBackup(serviceHost(protocol, host), dmLogin(), databasePath,
                                 output.string());
    if (!direct &&
        QString::fromStdString(output.string())
                .compare(QString::fromStdString(backupFile.string()), Qt::CaseInsensitive) != 0) {
      const int mode = systemDef().connectMode;
      bool moved = false;
      if (mode == 0) {
        std::error_code ec;
        fs::rename(output, backupFile, ec);  // replaces an old backup file in one step
        moved = !ec;
      } else {
        if (FileExistsByMode(*this, backupFile, mode)) DeleteFileByMode(backupFile, mode, false);
        moved = MoveFileByMode(output, backupFile, mode);
      }
      if (!moved)
        throw std::runtime_error(
            QStringLiteral("データベースバックアップファイルのMoveに失敗しました。").toStdString());
    }
    return true;
  } catch (const std::exception& e) {
    // A half-written temporary file is no backup; a local one is not left lying about.
    if (!direct && systemDef().connectMode == 0 && protocol == TServiceProtocol::Local) {
      std::error_code ec;
      fs::remove(output, ec);
    }
    ReportDatabaseFailure(e, QStringLiteral("TDM.BackupFDB"),
                          QStringLiteral("データベースのバックアップに失敗しました。"));
    return false;
  }
}

bool TDM::RestoreFDB(TServiceProtocol protocol, const QString& host, bool keepIndexes,
                     const std::filesystem::path& backupFile, const std::string& databasePath) {
  try {
    const std::string svcHost = serviceHost(protocol, host);
    backuprestore::serviceRestore(svcHost, dmLogin(), backupFile.string(), databasePath,
                                  keepIndexes, true);
    if (backuprestore::isCompanyDatabaseFile(databasePath))
      backuprestore::clearOperatorEntries(svcHost, dmLogin(), databasePath);
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.RestoreFDB"),
                          QStringLiteral("データベースのリストアに失敗しました。"));
    return false;
  }
}

bool TDM::GbakBackup(const QString& host, const std::filesystem::path& backupFile,
                     const std::string& databasePath) {
  if (host == kLocalHost)
    return BackupFDB(TServiceProtocol::Local, QString(), true, backupFile, databasePath);
  try {
    backuprestore::gbakBackup(host.toStdString(), dmLogin(), databasePath, backupFile.string());
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.BackupFDB"),
                          QStringLiteral("データベースのバックアップに失敗しました。"));
    return false;
  }
}

bool TDM::GbakRestore(const QString& host, bool keepIndexes,
                      const std::filesystem::path& backupFile, const std::string& databasePath) {
  if (host == kLocalHost)
    return RestoreFDB(TServiceProtocol::Local, QString(), keepIndexes, backupFile, databasePath);
  try {
    backuprestore::gbakRestore(host.toStdString(), dmLogin(), keepIndexes, backupFile.string(),
                               databasePath);
    if (backuprestore::isCompanyDatabaseFile(databasePath))
      backuprestore::clearOperatorEntries(host.toStdString(), dmLogin(), databasePath);
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.RestoreFDB"),
                          QStringLiteral("データベースのリストアに失敗しました。"));
    return false;
  }
}
