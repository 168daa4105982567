// kaldeo-export as a client of the test server (--host localhost/<port>): the file is
// byte-identical to the embedded export of the same data, nothing of the run stays on the
// server, and a server killed while the trial balance is read leaves the user one clear
// story, exit code 2, and the previous file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "CliRun.h"
#include "RandomStops.h"
#include "ServerInstallation.h"
#include "platform/IniFile.h"

namespace fs = std::filesystem;
using clienttest::ServerInstallation;

namespace {

// The names in a folder.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What stands in a target before a run that must leave it as it was.
const std::string kOlderFile = "<?xml version=\"1.0\"?><older/>\n";

const QString kNetworkMessage = QStringLiteral(
    "何らかの原因でネットワークが物理的に切断されている か "
    "Firebirdサービス(RDBMS)との通信が切断されました。");

class ExportThroughServer : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    std::string why;
    s_ = clienttest::createOnServer(
        "export", 300,
        [](ServerInstallation& s) {
          // The same data set exported by the embedded engine before the server has seen it.
          embedded_ = s.root / "embedded-0001.xml";
          const CliRun r = runWith(env(s), {QStringLiteral("--data-dir"), folder(s, 0),
                                            QStringLiteral("--out"), q(embedded_)});
          embeddedExit_ = r.exitCode;
          embeddedErr_ = r.err;
        },
        &why);
    if (!s_) why_ = why;
  }
  static void TearDownTestSuite() {
    if (s_ && !std::getenv("KALDEO_KEEP_TEST_TMP")) {
      std::error_code ec;
      fs::remove_all(s_->root, ec);
    }
    s_.reset();
  }

 protected:
  void SetUp() override {
    if (!s_) {
      if (testserver::serverRequired()) FAIL() << why_;
      GTEST_SKIP() << why_;
    }
    // A fault test that failed half-way must not leave the next test without its server.
    const auto server = testserver::runningTestServer();
    if (!server || ::kill(server->pid, 0) != 0) {
      ASSERT_TRUE(clienttest::serverScript("restart"));
    }
  }

  static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
  static QString folder(const ServerInstallation& s, int i) {
    return q(s.inst.dataFolders[static_cast<std::size_t>(i)]);
  }

  static QProcessEnvironment env(const ServerInstallation& s) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    auto set = [&](const char* name, const fs::path& p) {
      e.insert(QString::fromLatin1(name), q(p));
    };
    set("KALDEO_PROGRAM_DIR", s.inst.programDir);
    set("KALDEO_COMMON_APPDATA", s.inst.commonAppData);
    set("KALDEO_DOCUMENTS", s.inst.documentsDir);
    set("KALDEO_REGISTRY_FILE", s.inst.registryFile);
    set("KALDEO_FIREBIRD_LOCK", s.inst.lockDir);
    set("FIREBIRD_LOCK", s.inst.lockDir);
    const fs::path runtime = s.root / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    set("XDG_RUNTIME_DIR", runtime);
    e.insert(QStringLiteral("KALDEO_COMPUTERNAME"), QStringLiteral("CLIENT-DESK"));
    e.insert(QStringLiteral("KALDEO_OPERATOR"), QStringLiteral("10"));
    e.insert(QStringLiteral("KALDEO_PASSWORD"), QStringLiteral("kanri"));
    return e;
  }

  // Starts an export over an older file at target whose read of the trial balance holds at
  // row 20 (pauseFile appears then; removing it lets the read go on).
  void startHeldAtRow20(QProcess& p, const fs::path& target, const fs::path& pauseFile) {
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << kOlderFile;
    fs::remove(pauseFile);
    QProcessEnvironment e = env(*s_);
    e.insert(QStringLiteral("KALDEO_TEST_PAUSE_AT_ROW"), QStringLiteral("20"));
    e.insert(QStringLiteral("KALDEO_TEST_PAUSE_FILE"), q(pauseFile));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE), hostArgs(0, target));
    ASSERT_TRUE(p.waitForStarted());
    p.closeWriteChannel();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until && p.state() == QProcess::Running &&
           !fs::exists(pauseFile))
      p.waitForFinished(50);
    ASSERT_TRUE(fs::exists(pauseFile))
        << "the read never reached row 20: " << p.readAllStandardError().toStdString();
  }

  static CliRun finish(QProcess& p) { return finishRun(p, 120000); }

  // Sends sig to a run that waits for the frozen server, waits up to 30 s for its end (killing
  // it if that never comes), lets the server go on and prints how long the end took.
  struct StopTiming {
    bool ended;
    std::chrono::milliseconds took;
  };
  static StopTiming stopAndTime(QProcess& p, int sig, pid_t server, const char* what) {
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(::kill(static_cast<pid_t>(p.processId()), sig), 0);
    const bool ended = p.waitForFinished(30000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - stopped);
    std::printf("%s: %lld ms\n", what, static_cast<long long>(took.count()));
    ::kill(server, SIGCONT);
    if (!ended) {
      p.kill();
      p.waitForFinished();
    }
    return {ended, took};
  }

  static CliRun runWith(const QProcessEnvironment& e, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE), args);
    EXPECT_TRUE(p.waitForStarted());
    p.closeWriteChannel();
    return finish(p);
  }

  static QStringList hostArgs(int dataSet, const fs::path& out) {
    return {QStringLiteral("--host"),     s_->host(),
            QStringLiteral("--data-dir"), folder(*s_, dataSet),
            QStringLiteral("--out"),      q(out)};
  }

  static int logonEntries() { return s_->scalarSystemByTool("SELECT COUNT(*) FROM LOGONUSERLIST"); }
  // Attachments of other clients to a data set's database (this check's own excluded).
  static int attachments(int dataSet) {
    const fs::path file = s_->inst.dataFolders[static_cast<std::size_t>(dataSet)] / "qzacc.fdb";
    return s_->scalarSystemByTool(
        "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
        "AND MON$REMOTE_PROTOCOL IS NOT NULL AND MON$ATTACHMENT_NAME = '" +
        file.string() + "'");
  }

  static fs::path outDir() {
    const fs::path d = s_->root / "out";
    fs::create_directories(d);
    return d;
  }

  static std::optional<ServerInstallation> s_;
  static std::string why_;
  static fs::path embedded_;
  static int embeddedExit_;
  static QString embeddedErr_;
};

std::optional<ServerInstallation> ExportThroughServer::s_;
std::string ExportThroughServer::why_;
fs::path ExportThroughServer::embedded_;
int ExportThroughServer::embeddedExit_ = -1;
QString ExportThroughServer::embeddedErr_;

TEST_F(ExportThroughServer, HostExportIsByteIdenticalToTheEmbeddedOne) {
  ASSERT_EQ(embeddedExit_, 0) << embeddedErr_.toStdString();
  const fs::path out = outDir() / "host-0001.xml";
  const CliRun r = runWith(env(*s_), hostArgs(0, out));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_TRUE(fs::exists(out));
  const std::string host = slurp(out);
  EXPECT_GT(host.size(), 1000u);
  EXPECT_TRUE(host == slurp(embedded_)) << "the file made through the server differs";
  // Nothing of the run stays on the server: no logon entry, no attachment.
  EXPECT_EQ(logonEntries(), 0);
  EXPECT_EQ(attachments(0), 0);
}

// SIGTERM at random moments of exports through the server: each run ends done or stopped,
// and leaves the file as it was (or made again, byte for byte), no logon entry and no
// attachment on the server.
TEST_F(ExportThroughServer, StopsAtRandomMomentsLeaveNothingOnTheServer) {
  const fs::path out = outDir() / "random-stops.xml";
  std::string previous;
  stopAtRandomMoments(
      env(*s_), hostArgs(0, out), 20, logonEntries,
      s_->inst.programDir.parent_path() / "FB_ERROR.LOG", [&] { previous = slurp(out); },
      [&](const CliRun&, bool) {
        EXPECT_EQ(slurp(out), previous);
        EXPECT_EQ(attachments(0), 0);
      });
}

TEST_F(ExportThroughServer, RefusalsThroughTheServerAreTheWizards) {
  // A data set of data version 9 is refused with the wizard's message, no file.
  const fs::path old = outDir() / "host-0005.xml";
  CliRun r = runWith(env(*s_), hostArgs(4, old));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("データバージョン"))) << r.err.toStdString();
  EXPECT_FALSE(fs::exists(old));
  // A wrong password is the logon's refusal, said once; the server keeps no entry.
  QProcessEnvironment e = env(*s_);
  e.insert(QStringLiteral("KALDEO_PASSWORD"), QStringLiteral("wrong"));
  r = runWith(e, hostArgs(0, outDir() / "never.xml"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.count(QStringLiteral("コードまたはパスワードが違います。")), 1)
      << r.err.toStdString();
  EXPECT_FALSE(fs::exists(outDir() / "never.xml"));
  EXPECT_EQ(logonEntries(), 0);
}

// A desk whose last logon was a client's exports through the data server of its settings
// file without --host, as the wizard's logon preselects it; --standalone overrides the desk.
TEST_F(ExportThroughServer, DeskInClientModeUsesTheServerOfItsSettings) {
  const fs::path settings = s_->productSettings();
  struct Restore {
    fs::path file;
    std::string bytes;
    ~Restore() { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
  } restore{settings, slurp(settings)};
  IniFile(settings).writeInteger(QStringLiteral("APPLICATION"), QStringLiteral("CONNECT"), 1);
  const auto plain = [](const fs::path& out, const QStringList& more = {}) {
    return QStringList{QStringLiteral("--data-dir"), folder(*s_, 0), QStringLiteral("--out"),
                       q(out)} +
           more;
  };

  const fs::path viaServer = outDir() / "desk-client.xml";
  CliRun r = runWith(env(*s_), plain(viaServer));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(slurp(viaServer) == slurp(embedded_));

  // It really was the server: with the settings naming a port nobody listens on, the run
  // fails on the connection; --standalone goes on without the server.
  IniFile(settings).writeString(QStringLiteral("SERVER"), QStringLiteral("HOSTNAME"),
                                QStringLiteral("localhost/1"));
  const fs::path unreachable = outDir() / "desk-unreachable.xml";
  r = runWith(env(*s_), plain(unreachable));
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_FALSE(fs::exists(unreachable));
  const fs::path local = outDir() / "desk-standalone.xml";
  r = runWith(env(*s_), plain(local, {QStringLiteral("--standalone")}));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(slurp(local) == slurp(embedded_));
}

// A server that freezes (SIGSTOP) while the trial balance is read: a stop signal still ends
// the run at once, through its clean-up, with the stop message and the old file untouched.
// Afterwards the same desk works again: the row its frozen run could not remove is its own.
TEST_F(ExportThroughServer, StopWhileTheServerIsFrozen) {
  const fs::path target = outDir() / "frozen" / "frozen.xml";
  const fs::path pauseFile = s_->root / "pause-frozen";
  QProcess p;
  startHeldAtRow20(p, target, pauseFile);
  if (HasFatalFailure()) return;

  const auto server = testserver::runningTestServer();
  ASSERT_TRUE(server && server->pid > 0);
  ASSERT_EQ(::kill(server->pid, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{server->pid};
  // The read goes on into the frozen server and waits there.
  fs::remove(pauseFile);
  p.waitForFinished(500);
  ASSERT_EQ(p.state(), QProcess::Running) << "the run ended without waiting for the server";

  const auto [ended, took] =
      stopAndTime(p, SIGTERM, server->pid, "SIGTERM to the end of the run, server frozen");
  ASSERT_TRUE(ended) << "a stop signal did not end a run waiting for a frozen server";
  const QString err = QString::fromUtf8(p.readAllStandardError());
  std::printf("what the user saw:\n%s\n", err.toLocal8Bit().constData());
  // Well under the connect timeout (15 s): the wait was cut, not waited out.
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("処理を中断しました（SIGTERM）"))) << err.toStdString();
  EXPECT_FALSE(err.contains(kNetworkMessage)) << err.toStdString();
  EXPECT_EQ(slurp(target), kOlderFile);
  EXPECT_EQ(listing(target.parent_path()), std::set<std::string>{"frozen.xml"});

  // The server answers again; the next run of this desk works and leaves no entry.
  const fs::path again = outDir() / "after-frozen.xml";
  const CliRun r2 = runWith(env(*s_), hostArgs(0, again));
  EXPECT_EQ(r2.exitCode, 0) << r2.err.toStdString();
  EXPECT_TRUE(slurp(again) == slurp(embedded_));
  EXPECT_EQ(logonEntries(), 0);
}

// The server restarted (gracefully) under a run: the run fails with the network message, and
// its clean-up connects once more to remove its logon entry, so no desk is locked out.
// A server frozen before the run: the logon waits for it, and Ctrl-C ends that wait at once
// through the run's clean-up, not after the connect timeout.
TEST_F(ExportThroughServer, CtrlCWhileTheLogonWaitsForAFrozenServer) {
  const auto server = testserver::runningTestServer();
  ASSERT_TRUE(server && server->pid > 0);
  const fs::path target = outDir() / "frozen-logon.xml";
  ASSERT_EQ(::kill(server->pid, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{server->pid};
  QProcess p;
  p.setProcessEnvironment(env(*s_));
  p.start(QStringLiteral(KALDEO_EXPORT_EXE), hostArgs(0, target));
  ASSERT_TRUE(p.waitForStarted());
  p.closeWriteChannel();
  // Into the logon's attachment, which the frozen server never answers.
  p.waitForFinished(1500);
  ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();

  const auto [ended, took] =
      stopAndTime(p, SIGINT, server->pid, "Ctrl-C to the end of the run, logon to a frozen server");
  ASSERT_TRUE(ended) << "Ctrl-C did not end a logon waiting for a frozen server";
  const QString err = QString::fromUtf8(p.readAllStandardError());
  // Well under the connect timeout (15 s): the wait was cut, not waited out.
  EXPECT_LT(took, std::chrono::seconds(8)) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 128 + SIGINT) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("処理を中断しました（SIGINT）"))) << err.toStdString();
  EXPECT_FALSE(fs::exists(target));
  // Nothing of the cut logon stays once the server answers again.
  EXPECT_EQ(logonEntries(), 0);
}

TEST_F(ExportThroughServer, ServerRestartedUnderARunLeavesNoLogonEntry) {
  const fs::path target = outDir() / "restarted" / "restarted.xml";
  fs::create_directories(target.parent_path());
  const fs::path pauseFile = s_->root / "pause-restarted";
  fs::remove(pauseFile);
  QProcessEnvironment e = env(*s_);
  e.insert(QStringLiteral("KALDEO_TEST_PAUSE_AT_ROW"), QStringLiteral("20"));
  e.insert(QStringLiteral("KALDEO_TEST_PAUSE_FILE"), q(pauseFile));
  QProcess p;
  p.setProcessEnvironment(e);
  p.start(QStringLiteral(KALDEO_EXPORT_EXE), hostArgs(0, target));
  ASSERT_TRUE(p.waitForStarted());
  p.closeWriteChannel();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until && p.state() == QProcess::Running &&
         !fs::exists(pauseFile))
    p.waitForFinished(50);
  ASSERT_TRUE(fs::exists(pauseFile))
      << "the read never reached row 20: " << p.readAllStandardError().toStdString();
  ASSERT_TRUE(clienttest::serverScript("restart"));
  fs::remove(pauseFile);
  const CliRun r = finish(p);
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(logonEntries(), 0) << r.err.toStdString();
}

// Last: kills the server (a ctest resource lock keeps the other server tests away meanwhile).
TEST_F(ExportThroughServer, ServerKilledWhileTheTrialBalanceIsRead) {
  const fs::path target = outDir() / "killed" / "killed.xml";
  const fs::path pauseFile = s_->root / "pause-killed";
  QProcess p;
  startHeldAtRow20(p, target, pauseFile);
  if (HasFatalFailure()) return;

  // The server dies as in a power cut; then the read goes on.
  const auto server = testserver::runningTestServer();
  ASSERT_TRUE(server && server->pid > 0);
  ASSERT_EQ(::kill(server->pid, SIGKILL), 0);
  for (int i = 0; i < 100 && ::kill(server->pid, 0) == 0; ++i) ::usleep(50000);
  fs::remove(pauseFile);
  const CliRun r = finish(p);
  std::printf("what the user saw:\n%s\n", r.err.toLocal8Bit().constData());

  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("科目の集計処理に失敗しました。")))
      << r.err.toStdString();
  EXPECT_EQ(r.err.count(kNetworkMessage), 1) << r.err.toStdString();
  // The older file is intact and no partial or temporary file is left beside it.
  EXPECT_EQ(slurp(target), kOlderFile);
  EXPECT_EQ(listing(target.parent_path()), std::set<std::string>{"killed.xml"});

  // The server comes back with the installation's credentials. The killed run's entry is
  // stale now (its attachment died with the server): the operator logs on at another desk
  // at once.
  ASSERT_TRUE(clienttest::serverScript("restart"));
  QProcessEnvironment other = env(*s_);
  other.insert(QStringLiteral("KALDEO_COMPUTERNAME"), QStringLiteral("OTHER-DESK"));
  const CliRun r1 = runWith(other, hostArgs(0, outDir() / "other-desk.xml"));
  EXPECT_EQ(r1.exitCode, 0) << r1.err.toStdString();
  const fs::path again = outDir() / "after-restart.xml";
  const CliRun r2 = runWith(env(*s_), hostArgs(0, again));
  EXPECT_EQ(r2.exitCode, 0) << r2.err.toStdString();
  EXPECT_TRUE(slurp(again) == slurp(embedded_));
  // The killed run's logon entry is replaced by the next run of the same computer and gone
  // after it.
  EXPECT_EQ(logonEntries(), 0);
}

}  // namespace
