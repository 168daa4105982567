// Two computers on one shared data set in stand-alone mode. Each computer is a process of its
// own: its own system database and data folder, its own runtime folder (the named locks), and
// its own computer name through KALDEO_COMPUTERNAME, read the way the program reads it at
// start. The only thing the two share is the share folder, so the share's information file
// is the only interlock between them, as it is between two real desks.
//
// The test runs this same program again as each computer, one exchange step per run; the
// step writes what it did into a result file that the test reads back.
#include <grp.h>
#include <sys/stat.h>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "database/DataInfo.h"
#include "database/Environment.h"
#include "firebird/Database.h"
#include "platform/ShareRoots.h"
#include "selection/logic/SharedData.h"
#include "selection_fixture.h"

namespace fs = std::filesystem;
using seltest::sj;

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The checksums of a folder's data files ("" for a missing one): the information file is left
// out, its marks are checked field by field.
using Sums = std::map<std::string, std::string>;
Sums sums(const fs::path& folder) {
  Sums out;
  for (const char* name : {"qzacc.fdb", "qzacc.log"}) {
    std::error_code ec;
    out[name] = fs::is_regular_file(folder / name, ec)
                    ? QCryptographicHash::hash(QByteArray::fromStdString(readFile(folder / name)),
                                               QCryptographicHash::Sha256)
                          .toHex()
                          .toStdString()
                    : std::string();
  }
  return out;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TDataInfomationRec info(const fs::path& folder) {
  return TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder));
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// What one step did, as the computer saw it.
struct StepResult {
  int rc = -100;        // Receive/Send's result
  int kyoyuLock = -1;   // the data list row's flag afterwards (the wizard stores back at 1)
  QString action;       // LastAction()
  QStringList prompts;  // every box shown, in order
  QString computer;     // the computer name the program read
  QString childOutput;  // the child's own output, for a failure report
  int exitCode = -1;    // 86: stopped at the named step
};

class TwoComputersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The information file's name follows the database file's.
    environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
    share_ = root_.path() / "share" / "tolvanezaimu" / "sv0001";
    fs::create_directories(share_);
    settings_ = root_.path() / "tolvanezaimu.ini";
    writeFile(settings_, "[SHAREDRIVE]\r\nS=" + (root_.path() / "share").string() + "\r\n");
    // The shared data set: plain files, never opened by the exchange.
    writeFile(share_ / "qzacc.fdb", "the company's books, as stored on the share");
    writeFile(share_ / "qzacc.log", "share log");
    // An office's share: the books belong to the office's group, 0660.
    for (const char* name : {"qzacc.fdb", "qzacc.log"}) {
      ::chmod((share_ / name).c_str(), 0660);
      if (officeGroup() != ::getgid()) ::chown((share_ / name).c_str(), -1, officeGroup());
    }
    TDataInfomationRec r;
    r.Status = 1;
    r.DataListName = sj("共有会社");
    r.Shougou = r.DataListName;
    r.Nendo = 7;
    r.Kishu = "2024/04/01";
    r.Kimatu = "2025/03/31";
    TDataInfomation().WriteDataInfo(share_, {}, r);
    for (const char* pc : {"A", "B"}) makeComputer(pc);
  }

  // A computer's folder: its system database with the shared data set's data list row (not
  // received), its empty data root, and its runtime folder.
  void makeComputer(const std::string& pc) {
    const fs::path dir = root_.path() / pc;
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    fb::Database db;
    settings_test::attachCopy(
        db, settings_test::templateDatabase("system", settings_test::systemScripts()),
        dir / "data" / "qzdef.fdb");
    fb::executeScript(db, seltest::dataListInsertProcedure());
    settings_test::exec(db,
                        "INSERT INTO DATALIST(GROUPID,REC,ENTTEXT,PASNAME,NETDRIVE,KYOYULOCK,"
                        "GASSAN) VALUES(10000,1,'" +
                            sj("共有") + "','" + share_.string() + "',1,0,0)");
    // Embedded: the file must be free before the computer's own process opens it.
    db.disconnect();
  }
  // The group of the share's books: "users" where this test may give files away (root),
  // else the test's own.
  static gid_t officeGroup() {
    if (::geteuid() == 0)
      if (const group* g = ::getgrnam("users")) return g->gr_gid;
    return ::getgid();
  }
  // After a kill: no copy of the books anywhere is readable by others, and the share's books
  // keep their mode and group, whichever set they hold.
  void expectPrivateAndKept() {
    for (const fs::path& top : {share_, local("A"), local("B")}) {
      std::error_code ec;
      if (!fs::exists(top, ec)) continue;
      for (const auto& e : fs::recursive_directory_iterator(top, ec)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // The books and their staged copies; the marks (information file, lock, record) are
        // no copy of them and are read by every computer.
        const std::string name = e.path().filename().string();
        const bool books =
            (name.rfind("qzacc.", 0) == 0 || name.rfind(".kaldeo-copy-qzacc.", 0) == 0) &&
            name.find("qzacc.ini") == std::string::npos;
        if (!books) continue;
        EXPECT_EQ(st.st_mode & 0007, 0u) << e.path() << " is readable by others";
        if (top == share_ && (name == "qzacc.fdb" || name == "qzacc.log")) {
          EXPECT_EQ(st.st_mode & 0777, 0660u) << e.path();
          EXPECT_EQ(st.st_gid, officeGroup()) << e.path();
        }
      }
    }
  }
  // Everything made again, for the next case of a table.
  void fresh() {
    for (const auto& e : fs::directory_iterator(root_.path())) fs::remove_all(e.path());
    SetUp();
  }
  fs::path local(const std::string& pc) const { return root_.path() / pc / "data" / "0001"; }

  // Runs one exchange step ("receive" or "send") as computer pc; stopAt names the step at
  // which the process ends as if killed (exit code 86, no result).
  StepResult step(const std::string& pc, const char* op, const char* stopAt = nullptr) {
    std::unique_ptr<QProcess> p = startStep(pc, op, stopAt);
    return finishStep(pc, *p);
  }

  std::unique_ptr<QProcess> startStep(const std::string& pc, const char* op,
                                      const char* stopAt = nullptr) {
    const fs::path dir = root_.path() / pc;
    fs::remove(dir / "result.txt");
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("KALDEO_COMPUTERNAME"), QString::fromStdString("PC-" + pc));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((dir / "run").string()));
    e.insert(QStringLiteral("KALDEO_MOUNTINFO"), QStringLiteral("/nonexistent"));
    e.insert(QStringLiteral("KALDEO_TWOPC_DIR"), QString::fromStdString(dir.string()));
    e.insert(QStringLiteral("KALDEO_TWOPC_SETTINGS"), QString::fromStdString(settings_.string()));
    e.insert(QStringLiteral("KALDEO_TWOPC_OP"), QString::fromLatin1(op));
    e.insert(QStringLiteral("KALDEO_TWOPC_LOGIN"),
             pc == "A" ? QStringLiteral("11") : QStringLiteral("22"));
    e.insert(QStringLiteral("KALDEO_TWOPC_RESULT"),
             QString::fromStdString((dir / "result.txt").string()));
    e.remove(QStringLiteral("KALDEO_TEST_STOP_AT"));
    e.insert(QStringLiteral("KALDEO_TWOPC_READY"),
             QString::fromStdString((dir / "ready").string()));
    fs::remove(dir / "ready");
    if (stopAt) e.insert(QStringLiteral("KALDEO_TEST_STOP_AT"), QString::fromLatin1(stopAt));
    // The kill tables leave a dead holder's lock behind on purpose: no need to wait for it.
    if (!waitForLocks_)
      e.insert(QStringLiteral("KALDEO_TEST_SHARE_LOCK_WAIT_MS"), QStringLiteral("0"));
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QFile::decodeName(fs::read_symlink("/proc/self/exe").c_str()),
             {QStringLiteral("--gtest_also_run_disabled_tests"),
              QStringLiteral("--gtest_filter=TwoComputersStep.DISABLED_OneStep")});
    return p;
  }

  StepResult finishStep(const std::string& pc, QProcess& p) {
    const fs::path resultFile = root_.path() / pc / "result.txt";
    StepResult out;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      out.childOutput = QStringLiteral("the step did not end");
      return out;
    }
    out.childOutput = QString::fromUtf8(p.readAll());
    out.exitCode = p.exitCode();
    QFile f(QFile::decodeName(resultFile.c_str()));
    if (p.exitCode() != 0 || !f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq < 0) continue;
      const QString key = line.left(eq);
      const QString value = line.mid(eq + 1).replace(QStringLiteral("\\r"), QStringLiteral("\r"));
      if (key == QLatin1String("rc")) out.rc = value.toInt();
      if (key == QLatin1String("kyoyu")) out.kyoyuLock = value.toInt();
      if (key == QLatin1String("action")) out.action = value;
      if (key == QLatin1String("prompt")) out.prompts << value;
      if (key == QLatin1String("computer")) out.computer = value;
    }
    return out;
  }

  // Runs one step as computer pc and kills it (SIGKILL) delayUs microseconds after it has
  // reached the exchange itself; true when the kill came before the step had written its
  // result (that is, inside the exchange or just after it).
  bool killedStep(const std::string& pc, const char* op, long delayUs) {
    std::unique_ptr<QProcess> p = startStep(pc, op);
    const fs::path ready = root_.path() / pc / "ready";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
    p->waitForFinished(60000);
    return !fs::exists(root_.path() / pc / "result.txt");
  }
  // How long a step's exchange runs (from its start to the step's result), in microseconds.
  long exchangeLength(const std::string& pc, const char* op) {
    std::unique_ptr<QProcess> p = startStep(pc, op);
    const fs::path ready = root_.path() / pc / "ready";
    const fs::path result = root_.path() / pc / "result.txt";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto from = std::chrono::steady_clock::now();
    while (!fs::exists(result) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto length = std::chrono::steady_clock::now() - from;
    p->waitForFinished(60000);
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(length).count());
  }

  TempDir root_{"twopc"};
  bool waitForLocks_ = false;
  fs::path share_, settings_;
};

TEST_F(TwoComputersTest, TheSecondIsRefusedWhileTheFirstHoldsTheDataAndNothingIsLost) {
  const Sums original = sums(share_);
  const Sums none = sums(local("B"));  // both files missing

  // 1. Computer A receives: the share is taken out by A.
  StepResult a = step("A", "receive");
  ASSERT_EQ(a.rc, 1) << a.childOutput.toStdString();
  EXPECT_EQ(a.computer, QStringLiteral("PC-A"));
  EXPECT_EQ(a.action, QStringLiteral("受信しました"));
  EXPECT_TRUE(a.prompts.isEmpty()) << a.prompts.join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(a.kyoyuLock, 1);
  EXPECT_EQ(info(share_).ShareStatus, 2);
  EXPECT_EQ(info(share_).ShareComputer, "PC-A");
  EXPECT_EQ(info(share_).Status, 1);
  EXPECT_EQ(sums(share_), original);
  EXPECT_EQ(sums(local("A")), original);
  EXPECT_EQ(sums(local("B")), none);

  // A works on its copy: one byte of the database changes.
  std::string book = readFile(local("A") / "qzacc.fdb");
  book[4] = 'C';
  writeFile(local("A") / "qzacc.fdb", book);
  const Sums work = sums(local("A"));
  ASSERT_NE(work, original);

  // 2. Computer B tries to receive the same data set: refused as in use. B's folder gets the
  // share's copy only to look at; its row stays "not received", so B's wizard never stores
  // it back (it stores back only at KYOYULOCK 1) and A's work cannot be overwritten by it.
  StepResult b = step("B", "receive");
  ASSERT_EQ(b.rc, -1) << b.childOutput.toStdString();
  EXPECT_EQ(b.computer, QStringLiteral("PC-B"));
  EXPECT_EQ(b.action, QStringLiteral("使用中の共有データを複写しました"));
  ASSERT_EQ(b.prompts.size(), 1) << b.prompts.join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(b.prompts[0],
            QStringLiteral("共有データは現在使用されています。\r【データフォルダ】\r　") +
                QFile::decodeName(share_.c_str()) +
                QStringLiteral("\r\r【オペレータ】\r　11\r\r【オペレータ名】\r　担当A"));
  EXPECT_EQ(b.kyoyuLock, 0);
  EXPECT_EQ(info(share_).ShareStatus, 2);
  EXPECT_EQ(info(share_).ShareComputer, "PC-A");
  EXPECT_EQ(info(share_).Status, 1);
  EXPECT_EQ(sums(share_), original);
  EXPECT_EQ(sums(local("A")), work);
  EXPECT_EQ(sums(local("B")), original);

  // 3. A stores its work back: the share holds it byte for byte and is free again.
  a = step("A", "send");
  ASSERT_EQ(a.rc, 1) << a.childOutput.toStdString();
  EXPECT_EQ(a.action, QStringLiteral("保管しました"));
  EXPECT_TRUE(a.prompts.isEmpty()) << a.prompts.join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(a.kyoyuLock, 0);
  EXPECT_EQ(info(share_).ShareStatus, 1);
  EXPECT_EQ(info(share_).ShareComputer, "");
  EXPECT_EQ(sums(share_), work);
  EXPECT_EQ(sums(local("A")), work);
  EXPECT_EQ(sums(local("B")), original);

  // 4. Now B receives, and sees A's work.
  b = step("B", "receive");
  ASSERT_EQ(b.rc, 1) << b.childOutput.toStdString();
  EXPECT_EQ(b.action, QStringLiteral("受信しました"));
  EXPECT_TRUE(b.prompts.isEmpty()) << b.prompts.join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(b.kyoyuLock, 1);
  EXPECT_EQ(info(share_).ShareStatus, 2);
  EXPECT_EQ(info(share_).ShareComputer, "PC-B");
  EXPECT_EQ(sums(share_), work);
  EXPECT_EQ(sums(local("A")), work);
  EXPECT_EQ(sums(local("B")), work);
  EXPECT_EQ(readFile(local("B") / "qzacc.fdb"), book);
  // No staged or set-aside file is left anywhere.
  const std::vector<std::string> dataSet{"qzacc.fdb", "qzacc.ini", "qzacc.log"};
  EXPECT_EQ(entries(share_), dataSet);
  // Beside a working copy, the record of the share it came from.
  const std::vector<std::string> working{".kaldeo-share", "qzacc.fdb", "qzacc.ini", "qzacc.log"};
  EXPECT_EQ(entries(local("A")), working);
  EXPECT_EQ(entries(local("B")), working);
}

// ---- a kill at every step ----
//
// Each named step of the receive and of the store back is, in turn, the point at which
// computer A's process ends as if killed. Then computer B tries to receive, and A runs the
// same operation again. Whatever the step: the share holds the old complete set taken out by
// A or the new complete set free (a set half renamed exists only while A holds it, and A's
// next run finishes it), no work is lost, and no state is left that a run cannot get out of.

// The first and the last file of a step stand for the ones between.
const char* const kReceiveSteps[] = {"receive-mark-share", "receive-copy-1",
                                     "receive-rename-1",   "receive-mark-local",
                                     "receive-mark-taken", "receive-mark-row"};
const char* const kStoreSteps[] = {"store-lock",     "store-mark-share", "store-copy-3",
                                   "store-rename-1", "store-rename-3",   "store-verify",
                                   "store-free",     "store-mark-local"};

TEST_F(TwoComputersTest, AKillDuringTheReceiveNeverLeavesADataSetStuck) {
  const Sums original = sums(share_);
  for (const char* stop : kReceiveSteps) {
    SCOPED_TRACE(stop);
    fresh();
    StepResult a = step("A", "receive", stop);
    ASSERT_EQ(a.exitCode, 86) << a.childOutput.toStdString();
    expectPrivateAndKept();
    // A receive never writes the share's data; each local file is the share's or none (a
    // local set is used only once the row says received).
    EXPECT_EQ(sums(share_), original);
    for (const auto& [name, sum] : sums(local("A")))
      EXPECT_TRUE(sum.empty() || sum == original.at(name)) << name;
    if (info(share_).ShareStatus == 2) {
      EXPECT_EQ(info(share_).ShareComputer, "PC-A");
    }

    // B is refused by name: A's lock is still there, and only A can tell it is stale.
    StepResult b = step("B", "receive");
    EXPECT_EQ(b.rc, -1) << b.childOutput.toStdString();
    EXPECT_TRUE(b.prompts.join(QString()).contains(QStringLiteral("PC-A")))
        << b.prompts.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(b.kyoyuLock, 0);
    // A again: finishes its receive (storing back from there is the first test's way).
    a = step("A", "receive");
    EXPECT_EQ(a.rc, 1) << a.childOutput.toStdString();
    EXPECT_EQ(a.kyoyuLock, 1);
    EXPECT_EQ(info(share_).ShareStatus, 2);
    EXPECT_EQ(info(share_).ShareComputer, "PC-A");
    EXPECT_EQ(sums(local("A")), original);
    for (const std::string& name : entries(share_))
      EXPECT_EQ(name.rfind(".kaldeo", 0), std::string::npos) << name;
  }
}

TEST_F(TwoComputersTest, AKillDuringTheStoreBackNeverLosesTheWork) {
  for (const char* stop : kStoreSteps) {
    SCOPED_TRACE(stop);
    fresh();
    const Sums original = sums(share_);
    ASSERT_EQ(step("A", "receive").rc, 1);
    std::string book = readFile(local("A") / "qzacc.fdb");
    book[4] = 'W';
    writeFile(local("A") / "qzacc.fdb", book);
    writeFile(local("A") / "qzacc.log", "A's log");
    const Sums work = sums(local("A"));

    StepResult a = step("A", "send", stop);
    ASSERT_EQ(a.exitCode, 86) << a.childOutput.toStdString();
    expectPrivateAndKept();
    // Taken out by A, or free with A's complete work.
    const bool freed = info(share_).ShareStatus == 1;
    if (freed) {
      EXPECT_EQ(sums(share_), work);
    } else {
      EXPECT_EQ(info(share_).ShareComputer, "PC-A");
    }
    // Until the first file is renamed into place the share holds its old set.
    const std::string s = stop;
    if (s == "store-lock" || s == "store-mark-share" || s.rfind("store-copy", 0) == 0) {
      EXPECT_EQ(sums(share_), original);
    }
    EXPECT_EQ(sums(local("A")), work);

    // B is refused by name meanwhile.
    StepResult b = step("B", "receive");
    EXPECT_EQ(b.rc, -1) << b.childOutput.toStdString();
    EXPECT_TRUE(b.prompts.join(QString()).contains(QStringLiteral("PC-A")))
        << b.prompts.join(QStringLiteral(" / ")).toStdString();
    // A again finishes the store back: the share is free with A's complete work.
    a = step("A", "send");
    EXPECT_EQ(a.rc, 1) << a.childOutput.toStdString();
    EXPECT_EQ(a.kyoyuLock, 0);
    EXPECT_EQ(sums(share_), work);
    EXPECT_EQ(info(share_).ShareStatus, 1);
    expectPrivateAndKept();
    for (const std::string& name : entries(share_))
      EXPECT_EQ(name.rfind(".kaldeo", 0), std::string::npos) << name;
  }
}

// A kill while the share lock is made: before it is linked into place there is no lock and
// the other computer goes ahead; after, the lock names the killed computer, which takes it
// over on its next run. Either way nothing of the lock stays on the share.
TEST_F(TwoComputersTest, AKillWhileTheLockIsMadeLeavesNothingBehind) {
  for (const char* stop : {"share-lock-pending", "share-lock-linked"}) {
    SCOPED_TRACE(stop);
    fresh();
    const Sums original = sums(share_);
    StepResult a = step("A", "receive", stop);
    ASSERT_EQ(a.exitCode, 86) << a.childOutput.toStdString();
    EXPECT_EQ(sums(share_), original);
    const StepResult b = step("B", "receive");
    if (std::string(stop) == "share-lock-linked") {
      EXPECT_EQ(b.rc, -1) << b.childOutput.toStdString();
      EXPECT_TRUE(b.prompts.join(QString()).contains(QStringLiteral("PC-A")))
          << b.prompts.join(QStringLiteral(" / ")).toStdString();
      a = step("A", "receive");
      EXPECT_EQ(a.rc, 1) << a.childOutput.toStdString();
      EXPECT_EQ(info(share_).ShareComputer, "PC-A");
    } else {
      EXPECT_EQ(b.rc, 1) << b.childOutput.toStdString();
      a = step("A", "receive");
      EXPECT_NE(a.rc, 1) << a.childOutput.toStdString();
      EXPECT_EQ(step("B", "send").rc, 1);
    }
    for (const std::string& name : entries(share_))
      EXPECT_EQ(name.rfind(".kaldeo", 0), std::string::npos) << name;
  }
}

// Random kills (SIGKILL at a random moment of the exchange itself, a data set of a few
// megabytes so that the copies take their time), half of them during a receive and half
// during a store back. After each, a second computer and the same one run: the share holds
// the old or the new complete set, no work is lost, and the data set is never stuck (the
// killed computer gets out of whatever its kill left, and a second computer that took the data
// set out meanwhile stores it back). The seed is printed; KALDEO_TEST_SEED repeats a run.
TEST_F(TwoComputersTest, RandomKillsNeverLoseWorkOrLeaveADataSetStuck) {
  const char* seedText = std::getenv("KALDEO_TEST_SEED");
  const std::uint32_t seed = seedText && *seedText ? static_cast<std::uint32_t>(std::atol(seedText))
                                                   : std::random_device()();
  SCOPED_TRACE("KALDEO_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::string book(2 << 20, '\0');
  for (std::size_t i = 0; i < book.size(); i += 4096) book[i] = static_cast<char>(i >> 12);
  writeFile(share_ / "qzacc.fdb", book);
  // Also the first receive and store back of the data set, which leave the share free.
  const long receiveLength = exchangeLength("A", "receive");
  const long storeLength = exchangeLength("A", "send");
  // Twenty kills during receives and twenty during store backs. KALDEO_TEST_KILL_DURING=receive
  // or =send runs one half, and KALDEO_TEST_KILL_PART=1 or =2 one half of that, so that
  // several test entries share the trials and run at once.
  constexpr int kTrials = 40;
  const char* onlyText = std::getenv("KALDEO_TEST_KILL_DURING");
  const std::string only = onlyText ? onlyText : "";
  const char* partText = std::getenv("KALDEO_TEST_KILL_PART");
  const int part = partText && *partText ? std::atoi(partText) : 0;
  int landed = 0;
  int run = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const bool receiving = trial % 2 == 0;
    if (!only.empty() && only != (receiving ? "receive" : "send")) continue;
    if (part != 0 && (trial / 2) % 2 != part - 1) continue;
    ++run;
    SCOPED_TRACE(std::string(receiving ? "receive" : "store back") + " trial " +
                 std::to_string(trial));
    // Each trial starts where the last one ended (no fresh folders: a child process costs
    // more than a trial's checks): the share free, or taken out by A for a store back.
    const Sums original = sums(share_);
    Sums work = original;
    if (!receiving) {
      if (info(share_).ShareStatus != 2) {
        ASSERT_EQ(step("A", "receive").rc, 1);
      }
      ASSERT_EQ(info(share_).ShareComputer, "PC-A");
      std::string book = readFile(local("A") / "qzacc.fdb");
      book[4096 * 7] = 'W';
      writeFile(local("A") / "qzacc.fdb", book);
      writeFile(local("A") / "qzacc.log", "A's work of trial " + std::to_string(trial));
      work = sums(local("A"));
    }
    const long length = receiving ? receiveLength : storeLength;
    const long delay = std::uniform_int_distribution<long>(0, length)(random);
    if (killedStep("A", receiving ? "receive" : "send", delay)) ++landed;

    // Right after the kill: the share holds a complete set, free only when it is A's work.
    const bool freed = info(share_).ShareStatus == 1;
    if (receiving) {
      EXPECT_EQ(sums(share_), original);
    } else if (freed) {
      EXPECT_EQ(sums(share_), work);
    } else {
      EXPECT_EQ(info(share_).ShareComputer, "PC-A");
    }
    if (!receiving) {
      EXPECT_EQ(sums(local("A")), work) << "the working copy is never touched";
    }

    // The second computer, then the same one again.
    const StepResult b = step("B", "receive");
    ASSERT_TRUE(b.rc == 1 || b.rc == -1) << b.rc << b.childOutput.toStdString();
    if (b.rc == -1) {
      EXPECT_TRUE(b.prompts.join(QString()).contains(QStringLiteral("PC-A")) ||
                  b.prompts.join(QString()).contains(QStringLiteral("担当A")))
          << b.prompts.join(QStringLiteral(" / ")).toStdString();
      EXPECT_EQ(b.kyoyuLock, 0);
    } else {
      EXPECT_EQ(sums(local("B")), freed ? work : original) << "B takes a complete set";
    }
    const StepResult a = step("A", receiving ? "receive" : "send");
    if (b.rc == 1) {
      // B holds it now: A gets nothing of it and overwrites nothing.
      EXPECT_NE(a.rc, 1) << a.childOutput.toStdString();
      EXPECT_EQ(info(share_).ShareComputer, "PC-B");
      EXPECT_EQ(sums(share_), freed ? work : original);
    } else if (receiving) {
      EXPECT_EQ(a.rc, 1) << a.childOutput.toStdString();
      EXPECT_EQ(sums(local("A")), original);
    } else {
      EXPECT_EQ(a.rc, 1) << a.childOutput.toStdString();
      EXPECT_EQ(sums(share_), work);
      EXPECT_EQ(info(share_).ShareStatus, 1);
    }
    // Never stuck: a second computer that took the data set out stores it back as well (A's
    // run above has shown that A gets out of whatever its kill left).
    if (b.rc == 1) {
      const Sums held = sums(local("B"));
      const StepResult last = step("B", "send");
      EXPECT_EQ(last.rc, 1) << last.childOutput.toStdString();
      EXPECT_EQ(sums(share_), held);
    }
    if (!receiving || b.rc == 1) {
      EXPECT_EQ(info(share_).ShareStatus, 1);
    }
    if (!receiving) {
      EXPECT_EQ(sums(share_), work) << "A's work is on the share in the end";
    }
    for (const std::string& name : entries(share_))
      EXPECT_EQ(name.rfind(".kaldeo", 0), std::string::npos) << name;
  }
  // How many kills came inside the exchange (the rest just after it, which must hold as well).
  std::cout << "random kills: " << landed << " of " << run
            << " came before the step's result (seed " << seed << ")\n";
}

// Two computers at the same moment. Receiving: exactly one takes the data out, the other is
// refused. Storing back: B's row says it holds the data too (a stale row); only A, which
// really holds it, stores, and the share ends with A's complete work.
TEST_F(TwoComputersTest, TwoComputersAtOnceOneWinsAndTheShareHoldsItsWork) {
  waitForLocks_ = true;
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    fresh();
    std::unique_ptr<QProcess> pa = startStep("A", "receive");
    std::unique_ptr<QProcess> pb = startStep("B", "receive");
    const StepResult a = finishStep("A", *pa);
    const StepResult b = finishStep("B", *pb);
    ASSERT_TRUE((a.rc == 1) != (b.rc == 1))
        << a.rc << " " << b.rc << a.childOutput.toStdString() << b.childOutput.toStdString();
    const std::string winner = a.rc == 1 ? "A" : "B";
    const std::string loser = a.rc == 1 ? "B" : "A";
    const StepResult& lost = a.rc == 1 ? b : a;
    EXPECT_EQ(lost.rc, -1);
    EXPECT_TRUE(lost.prompts.join(QString()).contains(QString::fromStdString("PC-" + winner)) ||
                lost.prompts.join(QString()).contains(QStringLiteral("担当")))
        << lost.prompts.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(info(share_).ShareComputer, "PC-" + winner);

    // The winner works; the loser's row is made to claim the data as well.
    writeFile(local(winner) / "qzacc.log", "work of " + winner);
    const Sums work = sums(local(winner));
    writeFile(local(loser) / "qzacc.log", "stale work of " + loser);
    {
      fb::Database db;
      db.setDatabaseName((root_.path() / loser / "data" / "qzdef.fdb").string());
      db.params() = fb::connectionParams("SYSDBA", "masterkey");
      db.setEmbeddedOnly(true);
      db.connect();
      settings_test::exec(db, "UPDATE DATALIST SET KYOYULOCK=1 WHERE REC=1");
      db.disconnect();
    }
    pa = startStep("A", "send");
    pb = startStep("B", "send");
    const StepResult sa = finishStep("A", *pa);
    const StepResult sb = finishStep("B", *pb);
    const StepResult& won = winner == "A" ? sa : sb;
    const StepResult& refused = winner == "A" ? sb : sa;
    EXPECT_EQ(won.rc, 1) << won.childOutput.toStdString();
    EXPECT_EQ(refused.rc, 0) << refused.childOutput.toStdString();
    EXPECT_EQ(sums(share_), work);
    EXPECT_EQ(info(share_).ShareStatus, 1);
  }
}

// One exchange step as one of the two computers; run only by the tests above, in a process of
// its own.
TEST(TwoComputersStep, DISABLED_OneStep) {
  const fs::path dir = env("KALDEO_TWOPC_DIR");
  const std::string op = env("KALDEO_TWOPC_OP");
  ASSERT_FALSE(dir.empty());
  resetFatalDatabaseErrorForTests();
  settings_test::prepareEngine();
  TDM& dm = CreateDataModule();
  dm.IBDatabaseDEF.setDatabaseName((dir / "data" / "qzdef.fdb").string());
  dm.IBDatabaseDEF.params() = fb::connectionParams("SYSDBA", "masterkey");
  dm.IBDatabaseDEF.setEmbeddedOnly(true);
  dm.IBDatabaseDEF.connect();
  // The computer name as the program reads it at start.
  environment().computerName = currentEnvironmentSources().computerName;
  environment().dataDir = dir;
  environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
  systemDef().connectMode = 0;
  systemDef().hostName.clear();
  systemDef().groupCode = 10000;
  systemDef().loginCode = std::atoi(env("KALDEO_TWOPC_LOGIN"));
  systemDef().dataPath.clear();
  systemDef().sysDir = dir / "data";
  operatorSettings() = TOperatorSettings();
  operatorSettings().operatorName = sj(systemDef().loginCode == 11 ? "担当A" : "担当B");
  platform::setShareSettingsFile(env("KALDEO_TWOPC_SETTINGS"));
  ScriptedPrompt prompt;
  ScopedUserPrompt scoped(&prompt);

  const fs::path localFolder = dir / "data" / "0001";
  int rc = -100, kyoyu = -1;
  QString action;
  {
    TSharedDataExchange exchange;
    const std::optional<TSharedPathInfo> path = exchange.ConvertPath(localFolder);
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(path->netDrive, 1);
    // The random kills start their clock here, at the exchange itself.
    if (const char* ready = std::getenv("KALDEO_TWOPC_READY"); ready && *ready)
      std::ofstream(ready) << ::getpid() << "\n";
    rc = op == "receive" ? exchange.Receive(*path) : exchange.Send(*path);
    action = exchange.LastAction();
    TSharedDataExchange after;
    const std::optional<TSharedPathInfo> now = after.ConvertPath(localFolder);
    ASSERT_TRUE(now.has_value());
    kyoyu = now->kyoyuLock;
  }
  QString text = QStringLiteral("rc=%1\nkyoyu=%2\naction=%3\ncomputer=%4\n")
                     .arg(rc)
                     .arg(kyoyu)
                     .arg(action, environment().computerName);
  for (const PromptRequest& p : prompt.shown)
    text += QStringLiteral("prompt=") +
            QString(p.text).replace(QLatin1Char('\r'), QStringLiteral("\\r")) +
            QStringLiteral("\n");
  QFile f(QString::fromLocal8Bit(env("KALDEO_TWOPC_RESULT")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text.toUtf8());
  f.close();
  platform::setShareSettingsFile({});
  DestroyDataModule();
}

}  // namespace
