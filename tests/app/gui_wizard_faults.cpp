// The wizard under faults of the disk. A company database damaged on disk: choosing it tells
// the user, marks the data set damaged in the data list and in its information file, and the
// data set cannot be chosen again; the damaged file itself is never written to. A full disk
// or a target folder that goes away during the save: the failure box, result code 2, no
// partial file, the older file as it was. An information file overwritten with other bytes:
// the data set reads as free and is chosen as usual.
#include <sys/mount.h>
#include <sys/statvfs.h>
#include "QtTestMain.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "app/logic/DataConnection.h"
#include "app/logic/Modules.h"
#include "app/logic/WizardStart.h"
#include "app/ui/Form1.h"
#include "app/ui/HooksQt.h"
#include "app/ui/TxWizard.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataSentakuBox.h"
#include "selection/logic/DataListRec.h"
#include "selection/logic/DataSentakuListCtl.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }

bool saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  return w->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

QByteArray fileHash(const fs::path& p) {
  QFile f(q(p));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result();
}

// Overwrites the database's header page with noise, as a failing disk or a stray write does:
// the engine no longer takes the file for a database.
void overwriteHeader(const fs::path& file) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::string noise(1024, '\0');
  std::uint32_t x = 4711;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  f.seekp(0);
  f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

using DialogStep = std::function<void(TDataSentakuBox*)>;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// A small file system of its own, unmounted again at the end. Only root in a mount namespace
// of its own may mount (the test run's sandbox).
class SmallDisk {
 public:
  explicit SmallDisk(fs::path dir, const std::string& size = "64k") : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       ("size=" + size).c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  bool setReadOnly(bool on) const {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs",
                   MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0), nullptr) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Fills the disk with a file of its own until only about `left` bytes are free.
  bool fillUpTo(std::size_t left) const {
    struct statvfs v {};
    if (::statvfs(dir_.c_str(), &v) != 0) return false;
    const std::size_t freeBytes = static_cast<std::size_t>(v.f_bavail) * v.f_frsize;
    if (freeBytes <= left) return false;
    spit(dir_ / "filler.bin", std::string(freeBytes - left, '\0'));
    return true;
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace

class WizardFaultsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> root_;
  schema::Installation inst_;
  ScriptedPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;
  TFrameworkLauncher launcher_;
  std::deque<DialogStep> steps_;
  int dialogsSeen_ = 0;

  std::unique_ptr<TForm1> makeForm(int loginCode, int jobLevel) {
    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    if (f->creationRefused() || !f->startUpInitialisation()) return f;
    // As the program does once the data module exists: the data check behind it.
    if (DataModuleExists()) ConnectDataCheckHook(DM());
    systemDef().groupCode = 10000;
    systemDef().loginCode = loginCode;
    systemDef().jobLevel = jobLevel;
    f->setModuleLauncher(&launcher_);
    f->setFirstShowLogon([] { return DM().fnAccDefConnected(); });
    f->show();
    for (int i = 0; i < 200 && !DM().IBDatabaseDEF.connected(); ++i) QTest::qWait(20);
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);
    return f;
  }

  void openSelection(TForm1& f) {
    watchDialogs();
    QTest::mouseClick(f.findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
  }

  void watchDialogs(QPointer<TDataSentakuBox> before = {}) {
    QTimer::singleShot(0, this, [this, before] {
      TDataSentakuBox* box = nullptr;
      for (int i = 0; i < 400 && !box; ++i) {
        box = qobject_cast<TDataSentakuBox*>(QApplication::activeModalWidget());
        if (box && box == before.data()) box = nullptr;
        if (!box) QTest::qWait(25);
      }
      if (!box) return;
      ++dialogsSeen_;
      QPointer<TDataSentakuBox> guard(box);
      if (!steps_.empty()) {
        DialogStep step = steps_.front();
        steps_.pop_front();
        if (!steps_.empty()) watchDialogs(guard);
        step(box);
      }
      if (guard && guard->isVisible()) guard->reject();
    });
  }

  static int lineOfCode(TDataSentakuBox* box, const QString& code) {
    for (int i = 0; i < box->model()->rowCount(); ++i)
      if (box->model()->codeAt(i) == code) return i;
    return -1;
  }

  static DialogStep chooseCode(const char* code) {
    return [code](TDataSentakuBox* box) {
      QTest::keyClicks(box->grid(), QString::fromLatin1(code));
      QTRY_COMPARE_WITH_TIMEOUT(box->model()->codeAt(box->grid()->currentIndex().row()),
                                QString::fromLatin1(code), 3000);
      QTest::keyClick(box->grid(), Qt::Key_Return);
    };
  }

  // DATA_STATUS of the data list row of a folder (1: damaged).
  int dataListStatus(const fs::path& folder) {
    fb::Database db;
    schema::openDatabase(db, (inst_.sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement s(tr);
    s.setSql("SELECT DATA_STATUS FROM DATALIST WHERE PASNAME=:P");
    s.paramByName("P").setString(PathToStoredBytes(folder));
    s.execQuery();
    const int status = s.eof() ? -1 : s.field(0).asInteger();
    s.close();
    tr.commit();
    db.disconnect();
    return status;
  }

  // From page 2 with the data set chosen to the end: the target file, then "完了(F)".
  void finishInto(TForm1& f, const fs::path& target) {
    steps_ = {chooseCode("C0001")};
    openSelection(f);
    QVERIFY(f.dataConnection()->connected());
    finishFromPage2(f, target);
  }
  void finishFromPage2(TForm1& f, const fs::path& target) {
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);
    QCOMPARE(f.wizard()->currentPageName(), QStringLiteral("page3"));
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);
    f.findChild<QLineEdit*>("EditFile")->setText(q(target));
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);
    QTest::mouseClick(f.nextButton(), Qt::LeftButton);  // 完了
  }

  // What every failed save shows: the failure box, then the reason.
  void expectSaveFailure(TForm1& f, const QString& reason) {
    const QStringList t = texts();
    QVERIFY2(t.size() == 2, qPrintable(t.join(QStringLiteral(" | "))));
    QCOMPARE(t[0], QStringLiteral("中間ファイルの作成に失敗しました。\r"));
    QVERIFY2(t[1].contains(reason), qPrintable(t[1]));
    // The file is mended where it was chosen: the wizard stays open on page 4.
    QVERIFY(f.isVisible());
    QCOMPARE(f.wizard()->currentPageName(), QStringLiteral("page4"));
  }

  void execSystem(const std::string& sql) {
    fb::Database db;
    schema::openDatabase(db, (inst_.sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement st(tr);
    st.setSql(sql);
    st.execQuery();
    st.close();
    tr.commit();
    db.disconnect();
  }
  std::string systemText(const std::string& sql) {
    fb::Database db;
    schema::openDatabase(db, (inst_.sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement st(tr);
    st.setSql(sql);
    st.execQuery();
    std::string v = st.eof() ? std::string() : st.field(0).asString();
    st.close();
    tr.commit();
    db.disconnect();
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  // The data files of a folder by name (qzacc.*, without the information file, whose marks
  // change by design).
  static std::map<std::string, std::string> dataFiles(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("qzacc.", 0) == 0 && name != "qzacc.ini") out[name] = slurp(e.path());
    }
    return out;
  }

  QString dataStatus(const fs::path& folder) {
    return QString::number(
        TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder)).Status);
  }

  QStringList texts() const {
    QStringList t;
    for (const auto& s : prompt_.shown)
      t << (s.detail.isEmpty() ? s.text : s.text + QStringLiteral("\r") + s.detail);
    return t;
  }

 private slots:
  void initTestCase() {
    TForm1::prepareApplicationFont();
    fbtest::prepareFirebird();
    root_ = std::make_unique<TempDir>("wizfaults");
    schema::InstallationOptions o;
    o.entries = 60;
    inst_ = schema::createInstallation(root_->path() / "demo", o);
    qputenv("KALDEO_PROGRAM_DIR", QFile::encodeName(q(inst_.programDir)));
    qputenv("KALDEO_COMMON_APPDATA", QFile::encodeName(q(inst_.commonAppData)));
    qputenv("KALDEO_DOCUMENTS", QFile::encodeName(q(inst_.documentsDir)));
    qputenv("KALDEO_REGISTRY_FILE", QFile::encodeName(q(inst_.registryFile)));
    previousPrompt_ = setUserPrompt(&prompt_);
    InstallWizardHooks();
    RegisterDataSentakuBox();
  }
  void cleanupTestCase() {
    ClearWizardHooks();
    setUserPrompt(previousPrompt_);
  }
  void init() {
    prompt_.shown.clear();
    prompt_.answers.clear();
    prompt_.defaultAnswer = PromptResult::Ok;
    steps_.clear();
    dialogsSeen_ = 0;
    systemDef().dataPath.clear();
  }
  void cleanup() {
    if (DataModuleExists()) DestroyDataModule();
    accInf() = TACCINF();
  }

  void damagedDatabaseIsMarkedAndCannotBeChosenAgain() {
    const fs::path folder = inst_.dataFolders[3];  // C0004
    const fs::path file = folder / "qzacc.fdb";
    QCOMPARE(dataListStatus(folder), 0);
    overwriteHeader(file);
    const QByteArray damagedBytes = fileHash(file);

    auto f = makeForm(inst_.adminOperator, 9);
    steps_ = {chooseCode("C0004")};
    openSelection(*f);
    QCOMPARE(dialogsSeen_, 1);
    qInfo() << texts();
    QVERIFY(!f->dataConnection()->connected());
    QVERIFY(systemDef().dataPath != folder);
    QVERIFY(!texts().isEmpty());
    QVERIFY2(texts().front().startsWith(
                 QStringLiteral("ユーザーデータベースの接続処理に失敗しました。")),
             qPrintable(texts().join(QStringLiteral(" | "))));
    // Marked in both places the lists read.
    QCOMPARE(TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder)).Status,
             kDataStatusDamaged);
    QCOMPARE(dataListStatus(folder), 1);
    QCOMPARE(fileHash(file), damagedBytes);

    // The next choice shows it red and refuses it without trying the file again.
    prompt_.shown.clear();
    bool checked = false;
    steps_ = {[&](TDataSentakuBox* box) {
      const int line = lineOfCode(box, QStringLiteral("C0004"));
      QVERIFY(line >= 0);
      box->grid()->setCurrentIndex(box->model()->index(line, 1));
      QCOMPARE(box->model()->data(box->model()->index(line, 2), Qt::ForegroundRole).value<QColor>(),
               TDataSentakuModel::redText());
      QVERIFY(!box->findChild<QPushButton*>("KeyF12")->isEnabled());
      QTest::keyClick(box->grid(), Qt::Key_Return);
      QVERIFY(box->isVisible());
      saveShot(box, QStringLiteral("wizard_fault_damaged_data"));
      checked = true;
    }};
    openSelection(*f);
    QVERIFY(checked);
    QVERIFY(!f->dataConnection()->connected());
    QVERIFY(systemDef().dataPath != folder);
    QCOMPARE(fileHash(file), damagedBytes);
    QCOMPARE(TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder)).Status,
             kDataStatusDamaged);

    // A sound data set is still chosen as before.
    prompt_.shown.clear();
    steps_ = {chooseCode("C0001")};
    openSelection(*f);
    QVERIFY2(f->dataConnection()->connected(), qPrintable(texts().join(QStringLiteral(" | "))));
    QCOMPARE(systemDef().dataPath, inst_.dataFolders[0]);
    f->dataConnection()->CloseDataSet();
    QCOMPARE(dataStatus(inst_.dataFolders[0]), QStringLiteral("1"));
  }

  // An information file overwritten with other bytes reads as the documented defaults (a free
  // data set): the list shows the data set, it can be chosen, and closing it writes the file
  // anew.
  void binaryInformationFileReadsAsAFreeDataSet() {
    const fs::path folder = inst_.dataFolders[2];  // M0003
    std::string noise(4096, '\0');
    std::uint32_t x = 99;
    for (char& c : noise) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    spit(TDataInfomation::InfoFilePath(folder), noise);

    auto f = makeForm(inst_.adminOperator, 9);
    steps_ = {chooseCode("M0003")};
    openSelection(*f);
    QVERIFY2(f->dataConnection()->connected(), qPrintable(texts().join(QStringLiteral(" | "))));
    QCOMPARE(systemDef().dataPath, folder);
    QVERIFY2(prompt_.shown.empty(), qPrintable(texts().join(QStringLiteral(" | "))));
    f->dataConnection()->CloseDataSet();
    const TDataInfomationRec r =
        TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder));
    QCOMPARE(int(r.Status), 1);
    QCOMPARE(r.Code, std::string("M0003"));
  }

  void finishOnAFullDiskKeepsTheOlderFile() {
    const fs::path disk = root_->path() / "small-disk";
    SmallDisk small(disk);
    if (!small.mounted()) {
      QVERIFY2(qEnvironmentVariableIsEmpty("KALDEO_TEST_NAMESPACE"), small.error().c_str());
      QSKIP("needs root in a mount namespace of its own (scripts/sandbox.sh)");
    }
    const fs::path target = disk / "uti.xml";
    const std::string older = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<OLDER/>\r\n";
    spit(target, older);
    QVERIFY(small.fillUpTo(4096));
    const std::set<std::string> before = namesIn(disk);

    auto f = makeForm(inst_.adminOperator, 9);
    finishInto(*f, target);
    expectSaveFailure(*f, QStringLiteral("ディスクの空き容量"));
    QCOMPARE(slurp(target), older);
    QCOMPARE(namesIn(disk), before);
    f.reset();
    QCOMPARE(dataStatus(inst_.dataFolders[0]), QStringLiteral("1"));
  }

  // The target folder goes away between the writing of the new bytes and their taking the
  // older file's place (a dropped network share, a colleague tidying up); it is back, empty,
  // before the save goes on.
  void folderGoneDuringTheSaveLeavesNothing() {
    const fs::path folder = root_->path() / "vanishing";
    fs::create_directories(folder);
    const fs::path target = folder / "uti.xml";
    // An intermediate file of an earlier run (anything else the wizard refuses to replace).
    spit(target, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<OLDER/>\r\n");
    const fs::path pause = root_->path() / "pause-save";
    fs::remove(pause);
    qputenv("KALDEO_TEST_PAUSE_AT", "intermediate-file");
    qputenv("KALDEO_TEST_PAUSE_FILE", QFile::encodeName(q(pause)));
    std::atomic<bool> pulled{false};
    std::atomic<bool> stop{false};
    std::size_t namesWhilePaused = 0;
    std::thread remover([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!stop && !fs::exists(pause) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!fs::exists(pause)) return;
      namesWhilePaused = namesIn(folder).size();
      fs::remove_all(folder);
      fs::create_directories(folder);
      pulled = true;
      fs::remove(pause);
    });

    auto f = makeForm(inst_.adminOperator, 9);
    finishInto(*f, target);
    stop = true;
    remover.join();
    qunsetenv("KALDEO_TEST_PAUSE_AT");
    qunsetenv("KALDEO_TEST_PAUSE_FILE");
    QVERIFY(pulled);
    QCOMPARE(namesWhilePaused, std::size_t(2));  // the older file and the new bytes beside it
    expectSaveFailure(*f, QStringLiteral("中間ファイル"));
    QVERIFY(fs::is_empty(folder));
    f.reset();
    QCOMPARE(dataStatus(inst_.dataFolders[0]), QStringLiteral("1"));
  }

  // A shared data set that the wizard received by itself and cannot store back when it
  // closes: a working copy damaged meanwhile, a share mounted read-only, a full share.
  // Nothing on the share changes and it stays taken out, the message says why, and the
  // outcome is a failure (result code 2, what a host hears) although the file was made.
  void aSharedDataSetThatCannotBeStoredBackFailsTheWizard() {
    const fs::path local = inst_.dataFolders[2];
    const std::string code = systemText("SELECT DATACODE FROM DATALIST WHERE REC=3");
    QVERIFY(!code.empty());
    const std::map<std::string, std::string> original = dataFiles(local);
    const std::string originalIni = slurp(TDataInfomation::InfoFilePath(local));
    QVERIFY(!originalIni.empty());
    std::size_t setSize = 0;
    for (const auto& [name, bytes] : original) setSize += bytes.size();
    const fs::path drive = root_->path() / "share-disk";
    SmallDisk disk(drive, std::to_string(setSize * 3 + (1 << 20)));
    if (!disk.mounted()) {
      QVERIFY2(qEnvironmentVariableIsEmpty("KALDEO_TEST_NAMESPACE"), disk.error().c_str());
      QSKIP("needs root in a mount namespace of its own (scripts/sandbox.sh)");
    }
    const fs::path share = drive / "tolvanezaimu" / "sv0001";
    const fs::path settings = inst_.dataDir / "TolvaneZaimu.ini";
    const std::string settingsBefore = fs::exists(settings) ? slurp(settings) : std::string();
    const auto operatorCode = std::to_string(100000000 + inst_.adminOperator);
    const fs::path pause = root_->path() / "pause-store-back";

    struct Case {
      const char* what;
      int kind;  // 0 damaged working copy, 1 read-only share, 2 full share
      const char* message;
    } cases[] = {
        {"damaged working copy", 0, "共有データの自動保管を中止します。"},
        {"read-only share", 1, "共有データの保管に失敗しました。"},
        {"full share", 2, "共有データの保管に失敗しました。"},
    };
    for (const Case& c : cases) {
      // The share holds the data set, free; no working copy; the row says not received.
      // (The settings file is written by the wizard's first start: the drive is added after.)
      fs::remove_all(drive / "tolvanezaimu");
      fs::create_directories(share);
      for (const auto& [name, bytes] : original) spit(share / name, bytes);
      spit(TDataInfomation::InfoFilePath(share), originalIni);
      for (const auto& e : fs::directory_iterator(local)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("qzacc.", 0) == 0 || name.rfind(".kaldeo", 0) == 0) fs::remove(e.path());
      }
      execSystem("UPDATE DATALIST SET PASNAME='" + share.string() +
                 "', NETDRIVE=1, KYOYULOCK=0 WHERE REC=3");
      execSystem("UPDATE OR INSERT INTO SYSDEF(OPCODE,RESERVE4) VALUES(" + operatorCode +
                 ",1) MATCHING(OPCODE)");
      prompt_.shown.clear();
      auto f = makeForm(inst_.adminOperator, 9);
      // (This logon reads no operator settings: the one the SYSDEF row holds is set here.)
      operatorSettings().setAutoShare(true);
      if (slurp(settings).find("[SHAREDRIVE]") == std::string::npos)
        std::ofstream(settings, std::ios::app | std::ios::binary)
            << "\r\n[SHAREDRIVE]\r\nS=" << drive.string() << "\r\n";
      steps_ = {chooseCode(code.c_str())};
      openSelection(*f);
      QVERIFY2(f->dataConnection()->connected(),
               qPrintable(QString::fromUtf8(c.what) + QStringLiteral(": ") +
                          texts().join(QStringLiteral(" | "))));
      QCOMPARE(systemText("SELECT KYOYULOCK FROM DATALIST WHERE REC=3"), std::string("1"));
      const std::map<std::string, std::string> shareBefore = dataFiles(share);
      QCOMPARE(shareBefore, original);

      std::thread damager;
      if (c.kind == 0) {
        // Between the closing of the database and its store back.
        fs::remove(pause);
        qputenv("KALDEO_TEST_PAUSE_AT", "store-back");
        qputenv("KALDEO_TEST_PAUSE_FILE", QFile::encodeName(q(pause)));
        damager = std::thread([&] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
          while (!fs::exists(pause) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          overwriteHeader(local / "qzacc.fdb");
          fs::remove(pause);
        });
      } else if (c.kind == 1) {
        QVERIFY(disk.setReadOnly(true));
      } else {
        QVERIFY(disk.fillUpTo(setSize / 2));
      }
      const fs::path target = root_->path() / (std::string("shared-") + c.what + ".xml");
      finishFromPage2(*f, target);
      if (damager.joinable()) damager.join();
      qunsetenv("KALDEO_TEST_PAUSE_AT");
      qunsetenv("KALDEO_TEST_PAUSE_FILE");
      if (c.kind == 1) QVERIFY(disk.setReadOnly(false));
      fs::remove(drive / "filler.bin");

      QVERIFY2(!f->isVisible(), c.what);
      QVERIFY2(fs::exists(target), c.what);
      QStringList said;
      for (const QString& t : texts())
        if (t.contains(QString::fromUtf8(c.message))) said << t;
      QVERIFY2(said.size() == 1, qPrintable(texts().join(QStringLiteral(" | "))));
      QVERIFY2(said.front().contains(c.kind == 0 ? QStringLiteral("データベースを開けません")
                                                 : QStringLiteral("原因を取り除いてから")),
               qPrintable(said.front()));
      QCOMPARE(f->resultCode(), 2);
      QVERIFY2(dataFiles(share) == shareBefore, c.what);
      QCOMPARE(int(TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(share)).ShareStatus),
               2);
      QCOMPARE(systemText("SELECT KYOYULOCK FROM DATALIST WHERE REC=3"), std::string("1"));
      f.reset();
    }
    // Back as it was: the data set local again, the settings without the drive.
    for (const auto& e : fs::directory_iterator(local)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("qzacc.", 0) == 0 || name.rfind(".kaldeo", 0) == 0) fs::remove(e.path());
    }
    for (const auto& [name, bytes] : original) spit(local / name, bytes);
    spit(TDataInfomation::InfoFilePath(local), originalIni);
    execSystem("UPDATE DATALIST SET PASNAME='" + local.string() +
               "', NETDRIVE=0, KYOYULOCK=0 WHERE REC=3");
    execSystem("UPDATE OR INSERT INTO SYSDEF(OPCODE,RESERVE4) VALUES(" + operatorCode +
               ",0) MATCHING(OPCODE)");
    spit(settings, settingsBefore);
    operatorSettings().setAutoShare(false);
  }

  // A shared data set that the wizard received and then refused (a data version it does not
  // read) was never used: it is released before the choice is offered again. The share keeps
  // every byte and is free, the row says not received, nothing is stored back.
  void aSharedDataSetRefusedAfterItsReceiveIsReleased() {
    const fs::path local = inst_.dataFolders[4];
    const std::string code = systemText("SELECT DATACODE FROM DATALIST WHERE REC=5");
    QVERIFY(!code.empty());
    // The list's row claims a version the dialog offers (the data set itself is of 9).
    execSystem("UPDATE DATALIST SET VER_MAJOR=10, VER_MINOR1=2, VER_TEXT='10.2' WHERE REC=5");
    const std::map<std::string, std::string> original = dataFiles(local);
    const fs::path ini = TDataInfomation::InfoFilePath(local);
    const std::string originalIni = fs::exists(ini) ? slurp(ini) : std::string();
    const fs::path drive = root_->path() / "share-plain";
    const fs::path share = drive / "tolvanezaimu" / "sv0001";
    fs::create_directories(share);
    for (const auto& [name, bytes] : original) spit(share / name, bytes);
    if (!originalIni.empty()) spit(TDataInfomation::InfoFilePath(share), originalIni);
    for (const auto& [name, bytes] : original) fs::remove(local / name);
    fs::remove(ini);
    execSystem("UPDATE DATALIST SET PASNAME='" + share.string() +
               "', NETDRIVE=1, KYOYULOCK=0 WHERE REC=5");
    const fs::path settings = inst_.dataDir / "TolvaneZaimu.ini";

    auto f = makeForm(inst_.adminOperator, 9);
    operatorSettings().setAutoShare(true);
    const std::string settingsBefore = slurp(settings);
    std::ofstream(settings, std::ios::app | std::ios::binary)
        << "\r\n[SHAREDRIVE]\r\nS=" << drive.string() << "\r\n";
    // The version question is answered with Cancel (OK would open the selection again): the
    // data set is released either way.
    steps_ = {chooseCode(code.c_str())};
    prompt_.answers = {PromptResult::Cancel};
    openSelection(*f);
    QCOMPARE(dialogsSeen_, 1);
    QVERIFY(!f->dataConnection()->connected());
    const QString all = texts().join(QStringLiteral(" | "));
    QVERIFY2(all.contains(
                 QStringLiteral("このプログラムで処理できるデータバージョンに達していません。")),
             qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("保管")), qPrintable(all));
    QVERIFY(fs::exists(local / "qzacc.fdb"));  // it was received
    QVERIFY(dataFiles(share) == original);
    QCOMPARE(int(TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(share)).ShareStatus),
             1);
    QCOMPARE(systemText("SELECT KYOYULOCK FROM DATALIST WHERE REC=5"), std::string("0"));
    f.reset();

    for (const auto& [name, bytes] : original) spit(local / name, bytes);
    if (!originalIni.empty()) spit(ini, originalIni);
    execSystem("UPDATE DATALIST SET PASNAME='" + local.string() +
               "', NETDRIVE=0, KYOYULOCK=0 WHERE REC=5");
    spit(settings, settingsBefore);
    operatorSettings().setAutoShare(false);
  }

  // A fiscal year longer than the period selector's twelve months is refused in words on
  // page 2; the next data set that fits goes on as usual.
  void aYearLongerThanTwelveMonthsIsRefusedOnPage2() {
    const fs::path company = inst_.dataFolders[0] / "qzacc.fdb";  // C0001
    const auto shiftEnd = [&](int months) {
      fb::Database db;
      schema::openDatabase(db, company.string());
      fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
      tr.start();
      db.executeImmediate(tr, "UPDATE ACCDEF1 SET KIMATU=DATEADD(" + std::to_string(months) +
                                  " MONTH TO KIMATU) WHERE REC=1");
      tr.commit();
      db.disconnect();
    };
    shiftEnd(3);
    auto f = makeForm(inst_.adminOperator, 9);
    steps_ = {chooseCode("C0001")};
    openSelection(*f);
    QVERIFY2(f->dataConnection()->connected(), qPrintable(texts().join(QStringLiteral(" | "))));
    prompt_.shown.clear();
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page2"));
    QVERIFY2(texts().size() == 1 && texts().front().contains(QStringLiteral("12か月を超えている")),
             qPrintable(texts().join(QStringLiteral(" | "))));
    f->dataConnection()->CloseDataSet();
    f.reset();
    shiftEnd(-3);

    auto g = makeForm(inst_.adminOperator, 9);
    steps_ = {chooseCode("C0001")};
    openSelection(*g);
    prompt_.shown.clear();
    QTest::mouseClick(g->nextButton(), Qt::LeftButton);
    QCOMPARE(g->wizard()->currentPageName(), QStringLiteral("page3"));
    QVERIFY(texts().isEmpty());
    g->dataConnection()->CloseDataSet();
  }
};

KALDEO_QTEST_MAIN(WizardFaultsTest)
#include "gui_wizard_faults.moc"
