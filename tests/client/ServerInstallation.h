#pragma once
// A demo installation whose databases live on the test server: the generator makes it with
// the embedded engine in the server's database folder, the files are then given to the
// server's user, and the product settings file's SERVER section names the server
// ("localhost/<port>", the folder of the system database, the product's account TOLVANE).
// From then on
// the databases are reached over TCP only: the server has them open, and a second engine on
// the same files would damage them.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "TestServer.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/IniFile.h"

namespace clienttest {

namespace fs = std::filesystem;

// Gives a tree to the server's user: the server opens and writes the databases and the file
// procedures run as that user.
inline void giveToServer(const fs::path& root) {
  const passwd* pw = ::getpwnam("firebird");
  if (!pw) throw std::runtime_error("no user firebird");
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  if (::chown(root.c_str(), uid, gid) != 0) throw std::runtime_error("chown " + root.string());
  if (!fs::is_directory(root)) return;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (::lchown(e.path().c_str(), uid, gid) != 0)
      throw std::runtime_error("chown " + e.path().string());
  }
}

struct ServerInstallation {
  testserver::TestServer server;
  fs::path root;
  schema::Installation inst;

  QString host() const { return QString::fromStdString(server.clientHost()); }
  // The remote name of a database of the installation, for the test's own checks.
  std::string remote(const fs::path& file) const {
    return server.clientHost() + ":" + file.string();
  }
  fs::path productSettings() const { return inst.dataDir / "TolvaneZaimu.ini"; }

  // Attaches a database of the installation through the server, as SYSDBA or as another
  // user of the server (TOLVANE has the same password).
  void attach(fb::Database& db, const fs::path& file, const std::string& user = {}) const {
    db.setDatabaseName(remote(file));
    db.params() = {"user_name=" + (user.empty() ? server.user : user),
                   "password=" + server.password, "lc_ctype=SJIS_0208"};
    db.connect();
  }

  // Runs one statement on the system database through the server.
  void execSystem(const std::string& sql) const {
    fb::Database db;
    attach(db, inst.sysDir / "qzdef.fdb");
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement s(tr);
    s.setSql(sql);
    s.execQuery();
    tr.commit();
    db.disconnect();
  }
  int scalarSystem(const std::string& sql) const {
    fb::Database db;
    attach(db, inst.sysDir / "qzdef.fdb");
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql(sql);
    q.execQuery();
    const int v = q.eof() ? -1 : q.field(0).asInteger();
    q.close();
    tr.commit();
    db.disconnect();
    return v;
  }

  // The same through isql-fb in a child process, for a test program that must not attach
  // over TCP itself (its leak scan stays on: see tests/client/CMakeLists.txt). The login
  // goes through the environment, never the command line.
  int scalarSystemByTool(const std::string& sql) const {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ISC_USER"), QString::fromStdString(server.user));
    e.insert(QStringLiteral("ISC_PASSWORD"), QString::fromStdString(server.password));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QString::fromStdString(remote(inst.sysDir / "qzdef.fdb"))});
    if (!p.waitForStarted()) return -1;
    p.write(("SET HEADING OFF;\n" + sql + ";\n").c_str());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
    bool ok = false;
    const int v = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? v : -1;
  }
};

// Creates the installation in the server's database folder under a name of this process.
// beforeServer runs on the finished installation while only the embedded engine has seen it
// (an embedded export to compare with, for example). Empty when there is no server; *why
// says so, and the caller fails or skips depending on testserver::serverRequired().
template <typename BeforeServer>
std::optional<ServerInstallation> createOnServer(const std::string& tag, std::int64_t entries,
                                                 BeforeServer beforeServer, std::string* why) {
  const auto server = testserver::runningTestServer();
  if (!server) {
    *why = "no test server (scripts/sandbox.sh --server, or scripts/firebird-server.sh start)";
    return std::nullopt;
  }
  if (::geteuid() != 0) {
    *why = "only root can give the installation to the server's user";
    return std::nullopt;
  }
  ServerInstallation s;
  s.server = *server;
  s.root = server->dbDir / (tag + "-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(s.root, ec);
  fs::create_directories(s.root);
  schema::InstallationOptions o;
  o.entries = entries;
  s.inst = schema::createInstallation(s.root / "demo", o);
  beforeServer(s);
  {
    IniFile ini(s.productSettings());
    ini.writeString(QStringLiteral("SERVER"), QStringLiteral("HOSTNAME"), s.host());
    ini.writeString(QStringLiteral("SERVER"), QStringLiteral("SYSDIR"),
                    QString::fromStdString(s.inst.sysDir.string()));
    // The product's own account, as an office sets up its desks: a plain account of the
    // server (not its administrator) that owns the databases it made.
    ini.writeString(QStringLiteral("SERVER"), QStringLiteral("USER"), QStringLiteral("TOLVANE"));
    ini.writeString(QStringLiteral("SERVER"), QStringLiteral("PASSWORD"),
                    QString::fromStdString(server->password));
  }
  giveToServer(s.root);
  return s;
}

inline std::optional<ServerInstallation> createOnServer(const std::string& tag,
                                                        std::int64_t entries, std::string* why) {
  return createOnServer(
      tag, entries, [](ServerInstallation&) {}, why);
}

// Runs scripts/firebird-server.sh with one command (restart); true on success.
inline bool serverScript(const char* command) {
  const std::string cmd =
      std::string(KALDEO_SOURCE_DIR "/scripts/firebird-server.sh ") + command + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace clienttest
