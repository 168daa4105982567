// The rebuild of a data set from the data detail dialog ("F7:再構築") on a generated
// installation: the dialog stays alive to the event loop while the worker runs (and cannot be
// closed), the figures survive (kaldeo-export writes the same bytes before and after), and a
// rebuild whose restore fails leaves the database file exactly as it was.
#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include "QtTestMain.h"

#include "../controls/WidgetTestSupport.h"
#include "FbTestDatabase.h"
#include "controls/QtUserPrompt.h"
#include "database/BackupRestore.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "generator/DemoData.h"
#include "platform/UserPrompt.h"
#include "selection/TDataSyosaiInfoBox.h"

namespace fs = std::filesystem;
using backuprestore::RebuildPaths;
using backuprestore::RebuildStage;
using backuprestore::TBackupRestoreThread;

namespace {

// The folder is made on every call because QPixmap::save does not create missing directories. The
// callers drop the result, so a picture that cannot be written does not fail a test.
bool saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  return w->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

// Binary mode keeps each byte as it is on disk, which the comparisons of whole database files
// depend on. A file that cannot be opened gives an empty array rather than an error.
QByteArray slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return QByteArray::fromStdString(s.str());
}

using widgettest::progressWindow;

}  // namespace

// Qt Test runs the slots in the order they are declared, and the three tests share one
// installation. Each test therefore works on the data set as the one before left it, and takes its
// own "before" bytes instead of relying on earlier ones.
class RebuildTest : public QObject {
  Q_OBJECT

 private:
  fs::path root_;
  std::unique_ptr<schema::Installation> inst_;
  ScriptedPrompt prompt_;
  // The prompt that was installed before this class took over; cleanupTestCase hands it back.
  UserPrompt* previousPrompt_ = nullptr;

  fs::path folder() const { return inst_->dataFolders[0]; }
  fs::path database() const { return folder() / "qzacc.fdb"; }

  // Runs the export tool as a separate process on the generated installation and returns the bytes
  // it wrote. A tool that does not start, runs longer than five minutes, crashes or exits with a
  // code other than 0 gives an empty array. Callers check the first export for content, since two
  // failed exports would otherwise compare as equal.
  QByteArray exportNow(const QString& name) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool inherits the whole environment of the test; these entries then replace the ones
    // that would lead it to another installation.
    auto set = [&](const char* key, const fs::path& p) {
      env.insert(QString::fromLatin1(key), QString::fromStdString(p.string()));
    };
    set("KALDEO_PROGRAM_DIR", inst_->programDir);
    set("KALDEO_COMMON_APPDATA", inst_->commonAppData);
    set("KALDEO_DOCUMENTS", inst_->documentsDir);
    set("KALDEO_REGISTRY_FILE", inst_->registryFile);
    set("KALDEO_FIREBIRD_LOCK", inst_->lockDir);
    set("FIREBIRD_LOCK", inst_->lockDir);
    set("XDG_RUNTIME_DIR", root_ / "runtime");
    env.insert(QStringLiteral("KALDEO_COMPUTERNAME"), QStringLiteral("REBUILD-TEST"));
    // The same operator number that initTestCase puts into systemDef().loginCode.
    env.insert(QStringLiteral("KALDEO_OPERATOR"), QStringLiteral("10"));
    env.insert(QStringLiteral("KALDEO_PASSWORD"), QStringLiteral("kanri"));
    // Each call passes its own name, so the file of an earlier export cannot be taken for the
    // result of this one.
    const fs::path out = root_ / (name.toStdString() + ".xml");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE),
            {QStringLiteral("--data-dir"), QString::fromStdString(folder().string()),
             QStringLiteral("--out"), QString::fromStdString(out.string())});
    if (!p.waitForStarted() || !p.waitForFinished(300000)) return {};
    // An exit code has a meaning only after a normal exit, so a crash is ruled out as well as a
    // code other than 0.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      qWarning() << p.readAllStandardError();
      return {};
    }
    return slurp(out);
  }

  // The dialog gets a hand-made row with just a number and the data folder; no list has to be
  // loaded from the system database first.
  TDataListRec row() const {
    TDataListRec r;
    r.REC = 1;
    r.LocalPath = folder();
    return r;
  }

 private slots:
  void initTestCase() {
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(12);
    QApplication::setFont(f);
    root_ = fs::path(KALDEO_TEST_TMP_DIR) / ("rebuild-" + std::to_string(::getpid()));
    // A process number can come round again, so a folder left behind under the same name is
    // cleared first.
    fs::remove_all(root_);
    fs::create_directories(root_ / "runtime");
    // A runtime directory is expected to be accessible to its owner alone (mode 0700), hence
    // replace and not add.
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    // The tool and this test open the same files: one lock folder for both engines.
    ::setenv("FIREBIRD_LOCK", (root_ / "demo" / "firebird").c_str(), 1);
    schema::InstallationOptions o;
    o.entries = 240;
    inst_ = std::make_unique<schema::Installation>(schema::createInstallation(root_ / "demo", o));
    // FIREBIRD_LOCK was set before the installation existed, from the path it was expected to use.
    // If the two differed, the tool, which gets lockDir, and this process would work with
    // different lock folders.
    QCOMPARE(inst_->lockDir, root_ / "demo" / "firebird");
    // No logon runs in this test, so the paths, the group, the operator and the connection mode
    // are filled in by hand before the data module is created.
    environment().dataDir = inst_->dataDir;
    environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
    environment().appInfo.dataDefFile = QStringLiteral("qzdef.fdb");
    systemDef().connectMode = 0;
    systemDef().hostName.clear();
    systemDef().sysDir = inst_->sysDir;
    systemDef().groupCode = 10000;
    systemDef().loginCode = 10;
    systemDef().jobLevel = 9;
    CreateDataModule();
    previousPrompt_ = setUserPrompt(&prompt_);
  }
  // Takes things down in the reverse order of the setup: the data module goes before the
  // installation and its files. The error_code overload keeps a failed removal from throwing.
  void cleanupTestCase() {
    TBackupRestoreThread::setStageHookForTests(nullptr);
    DestroyDataModule();
    setUserPrompt(previousPrompt_);
    inst_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The tests count the prompts shown, so the count has to start at zero for each of them, and no
  // unused answer may carry over.
  void init() {
    prompt_.shown.clear();
    prompt_.answers.clear();
  }
  // A failed QVERIFY returns from the test function at once, and the hooks capture that function's
  // locals by reference. Taking the hook out here covers passed and failed tests alike.
  void cleanup() { TBackupRestoreThread::setStageHookForTests(nullptr); }

  void rebuildKeepsTheFiguresAndTheDialogAlive() {
    const QByteArray before = exportNow(QStringLiteral("before"));
    QVERIFY(!before.isEmpty());
    const QByteArray fileBefore = slurp(database());

    // The worker waits before its restore until the test has looked at the dialog: the
    // event loop of this thread must keep running meanwhile.
    std::atomic<bool> paused{false}, release{false};
    // The two flags form a handshake between the threads: the worker sets paused when it reaches
    // the restore and then polls release every 5 ms. The other stages pass through without
    // waiting.
    TBackupRestoreThread::setStageHookForTests([&](RebuildStage s, const RebuildPaths&) {
      if (s != RebuildStage::Restore) return;
      paused = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });

    TDataSyosaiInfoBox box(row(), false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* button = box.findChild<QPushButton*>(QStringLiteral("RebuildButton"));
    QVERIFY(button && button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("F7:再構築"));
    saveShot(&box, QStringLiteral("selection_rebuild_before"));

    // The answer has to be in place before the key is sent, because the question is asked while
    // the key press is being handled.
    prompt_.answers = {PromptResult::Yes};
    QTest::keyClick(&box, Qt::Key_F7);
    // The QTRY macros process events while they wait, so this is also the first proof that the
    // event loop still turns.
    QTRY_VERIFY_WITH_TIMEOUT(paused.load(), 60000);
    QVERIFY(box.rebuilding());
    QCOMPARE(prompt_.shown.size(), std::size_t(1));
    QVERIFY(prompt_.shown[0].text.startsWith(QStringLiteral("データの再構築を行いますか？")));
    QVERIFY(prompt_.shown[0].text.contains(QStringLiteral("注意２）")));
    QWidget* progress = nullptr;
    QTRY_VERIFY((progress = progressWindow()) != nullptr);
    QCOMPARE(progress->windowTitle(), QStringLiteral("再構築中"));
    auto* label = progress->findChild<QLabel*>(QStringLiteral("InfoLabel"));
    QVERIFY(label);
    // The stage text may reach the label later than paused reaches this thread, so it is waited
    // for. The fixed opening of the text is then checked once.
    QTRY_VERIFY(label->text().contains(QStringLiteral("復元")));
    QVERIFY(label->text().startsWith(QStringLiteral("再構築中、しばらくお待ちください…")));
    QVERIFY(!box.isEnabled());
    // Neither Esc nor the window's close button ends the dialog under a running rebuild.
    box.reject();
    QVERIFY(!box.close());
    QVERIFY(box.isVisible());
    saveShot(progress, QStringLiteral("selection_rebuild_running_progress"));
    saveShot(&box, QStringLiteral("selection_rebuild_running_dialog"));
    // Whatever needs a running rebuild has to be checked above this line; from here on the worker
    // may finish at any moment.
    release = true;

    QTRY_VERIFY_WITH_TIMEOUT(!box.rebuilding(), 120000);
    QTRY_VERIFY(progressWindow() == nullptr);
    QVERIFY(box.isEnabled());
    QVERIFY(box.repaired());
    QCOMPARE(prompt_.shown.size(), std::size_t(2));
    QCOMPARE(prompt_.shown[1].text, QStringLiteral("データの再構築は適正に行われました。"));
    saveShot(&box, QStringLiteral("selection_rebuild_done"));
    box.reject();
    QVERIFY(!box.isVisible());

    QVERIFY(slurp(database()) != fileBefore);  // a new file really took the old one's place
    // Collects names such as "qzacc.fdb.rebuild.new". Comparing a list instead of a flag makes a
    // failure print the files that were left over.
    QStringList left;
    for (const auto& e : fs::directory_iterator(folder()))
      if (e.path().filename().string().find(".rebuild") != std::string::npos)
        left << QString::fromStdString(e.path().filename().string());
    QCOMPARE(left, QStringList());
    // The database file has different bytes by now, so the figures are compared through the export
    // and not through the file.
    const QByteArray after = exportNow(QStringLiteral("after"));
    QVERIFY(!after.isEmpty());
    QVERIFY2(after == before, "the export after the rebuild differs from the one before");
  }

  void failedRestoreLeavesTheOriginalUntouched() {
    const QByteArray before = exportNow(QStringLiteral("before-failure"));
    QVERIFY(!before.isEmpty());
    const QByteArray fileBefore = slurp(database());
    // Has to name the same path as p.restored in the hook: the blocking folder is removed through
    // this variable, and one under another .rebuild name would turn up in the final scan.
    const fs::path occupied = folder() / "qzacc.fdb.rebuild.new";
    // The restore finds its new file's name taken by a folder it cannot replace.
    TBackupRestoreThread::setStageHookForTests([&](RebuildStage s, const RebuildPaths& p) {
      // The inner folder makes the outer one non-empty, so a plain remove cannot clear it away.
      if (s == RebuildStage::Restore) fs::create_directories(p.restored / "occupied");
    });

    TDataSyosaiInfoBox box(row(), false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    prompt_.answers = {PromptResult::Yes};
    // The button is clicked here, while the first test uses F7, so both ways of starting a rebuild
    // are covered.
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("RebuildButton")), Qt::LeftButton);
    QVERIFY(box.rebuilding());
    QCOMPARE(prompt_.shown.size(), std::size_t(1));
    // The outcome in the program's real message box, looked at and closed with Enter.
    QtUserPrompt realPrompt;
    // The question has already been answered by the script; from here on the outcome goes to the
    // real message box.
    setUserPrompt(&realPrompt);
    QString message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer watcher;
    watcher.setInterval(20);
    // A modal message box runs an event loop of its own, and the timer fires inside that loop too.
    // This lets the test read and close the box while the code that opened it is still waiting.
    connect(&watcher, &QTimer::timeout, [&] {
      auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Another modal window, or a box that is not yet visible, is passed over; the next tick 20
      // ms later looks again.
      if (!mb || !mb->isVisible()) return;
      // Stopped before the box is handled, so that a further tick cannot handle it a second time.
      watcher.stop();
      message = mb->text();
      icon = mb->icon();
      saveShot(mb, QStringLiteral("selection_rebuild_failed_message"));
      QTest::keyClick(mb, Qt::Key_Return);
    });
    watcher.start();
    QTRY_VERIFY_WITH_TIMEOUT(!box.rebuilding(), 120000);
    // Waited for separately, since the rebuild may count as ended before the watcher has seen the
    // box.
    QTRY_VERIFY_WITH_TIMEOUT(!message.isEmpty(), 10000);
    // realPrompt lives no longer than this function, so the shared scripted prompt takes over
    // again.
    setUserPrompt(&prompt_);
    QVERIFY(!box.repaired());
    QVERIFY2(message.startsWith(QStringLiteral(
                 "データ再構築の処理に失敗しました。\n元のデータは変更されていません。")),
             qPrintable(message));
    QCOMPARE(icon, QMessageBox::Critical);
    saveShot(&box, QStringLiteral("selection_rebuild_failed"));
    box.reject();

    QVERIFY(slurp(database()) == fileBefore);  // byte for byte
    // This folder was put there by the test itself, so it goes before the scan for files the
    // rebuild left behind.
    fs::remove_all(occupied);
    QStringList left;
    for (const auto& e : fs::directory_iterator(folder()))
      if (e.path().filename().string().find(".rebuild") != std::string::npos)
        left << QString::fromStdString(e.path().filename().string());
    QCOMPARE(left, QStringList());
    QVERIFY(exportNow(QStringLiteral("after-failure")) == before);
  }

  void declinedQuestionChangesNothing() {
    const QByteArray fileBefore = slurp(database());
    TDataSyosaiInfoBox box(row(), false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    prompt_.answers = {PromptResult::No};
    QTest::keyClick(&box, Qt::Key_F7);
    // No waiting is needed: the question is answered within the key press, and a No starts no
    // worker.
    QVERIFY(!box.rebuilding());
    QCOMPARE(prompt_.shown.size(), std::size_t(1));
    QVERIFY(slurp(database()) == fileBefore);
    box.reject();
  }
};

KALDEO_QTEST_MAIN(RebuildTest)
#include "gui_rebuild.moc"
