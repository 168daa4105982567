// The wizard's long work off the GUI thread: while the file is made or a data set connected,
// the progress window paints its text and its animation plays (the GUI thread is free), the
// work's boxes are shown by the GUI thread, キャンセル and Esc end the export before anything
// is written and leave the wizard as it was, and a stop signal closes the wizard once the
// work has ended. The work is held at a known point by the export job's question before the
// save (its own thread waits there until the test lets go or the work is cancelled).
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../controls/WidgetTestSupport.h"
#include "FbTestDatabase.h"
#include "QtTestMain.h"
#include "TempDir.h"
#include "WizardFormFixture.h"
#include "app/logic/DataConnection.h"
#include "app/logic/Finishing.h"
#include "app/logic/WizardStart.h"
#include "app/ui/Form1.h"
#include "app/ui/TxWizard.h"
#include "controls/TxAnimeProgressDialog.h"
#include "controls/TxBusyIndicator.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "export/ComDataExport.h"
#include "generator/DemoData.h"
#include "platform/StopSignalWatcher.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

using wizardtest::q;
using wizardtest::slurp;

int filesIn(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

bool saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  return w->grab().save(QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

using widgettest::progressWindow;

// Pixels of a picture that differ from its corner's colour: text and animation drawn.
int inkIn(const QImage& image, const QRect& area) {
  const QRgb background = image.pixel(area.topLeft());
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) != background) ++ink;
  return ink;
}

const std::string kOlderFile = "<?xml version=\"1.0\"?><older/>\n";

class ScriptedLauncher : public IModuleLauncher {
 public:
  std::deque<fs::path> choices;
  int Launch(const QString&, int, const QString&) override {
    if (choices.empty()) return 0;
    systemDef().dataPath = choices.front();
    choices.pop_front();
    return 1;
  }
};

// Records every box with the thread that showed it and the progress window then up.
class RecordingPrompt : public ScriptedPrompt {
 public:
  struct Seen {
    QString text;
    bool onGuiThread = false;
    QString progressCaption;  // empty: no progress window was up
  };
  std::vector<Seen> seen;
  QString progressShot;
  PromptResult show(const PromptRequest& r) override {
    Seen s{r.text, QThread::currentThread() == qApp->thread(), {}};
    if (QWidget* w = progressWindow()) {
      s.progressCaption = w->windowTitle();
      if (!progressShot.isEmpty()) {
        saveShot(w, progressShot);
        progressShot.clear();
      }
    }
    seen.push_back(s);
    return ScriptedPrompt::show(r);
  }
  QStringList texts() const {
    QStringList t;
    for (const auto& s : seen) t << s.text;
    return t;
  }
};

// Holds the export before its save until released or cancelled, on the work's own thread.
struct HeldSave {
  std::atomic<bool> reached{false};
  std::atomic<bool> release{false};
  std::atomic<bool> sawCancel{false};
  std::atomic<bool> onGuiThread{true};
  void install(TComDataExport& job) {
    job.beforeSave = [this] {
      onGuiThread = QThread::currentThread() == qApp->thread();
      reached = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!release && !platform::stopOrCancelRequested() &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      sawCancel = platform::workCancelled();
      return QString();
    };
  }
};

}  // namespace

class WizardProgressTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> root_;
  schema::Installation inst_;
  RecordingPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;
  ScriptedLauncher launcher_;
  fs::path pauseFile_;

  std::unique_ptr<TForm1> makeForm() {
    return wizardtest::shownAdminForm(TWizardStartInfo{}, &launcher_, inst_.adminOperator);
  }

  void next(TForm1& f) { QTest::mouseClick(f.nextButton(), Qt::LeftButton); }

  // Page 1 to page 5 with the first data set and target as the file.
  void toPage5(TForm1& f, const fs::path& target) {
    next(f);
    launcher_.choices.push_back(inst_.dataFolders[0]);
    QTest::mouseClick(f.findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    QVERIFY(f.dataConnection()->connected());
    next(f);
    next(f);
    f.findChild<QLineEdit*>("EditFile")->setText(q(target));
    next(f);
    QCOMPARE(f.wizard()->currentPageName(), QStringLiteral("page5"));
  }

  fs::path olderFile(const char* name) {
    const fs::path dir = root_->path() / "out" / name;
    fs::create_directories(dir);
    const fs::path f = dir / "uti.xml";
    std::ofstream(f, std::ios::binary) << kOlderFile;
    return f;
  }

 private slots:
  void initTestCase() {
    TForm1::prepareApplicationFont();
    fbtest::prepareFirebird();
    root_ = std::make_unique<TempDir>("wizprogress");
    schema::InstallationOptions o;
    o.entries = 150;
    inst_ = schema::createInstallation(root_->path() / "demo", o);
    wizardtest::useInstallation(inst_);
    previousPrompt_ = setUserPrompt(&prompt_);
    // The first read of a trial balance in this process waits at its sixth row.
    pauseFile_ = root_->path() / "pause-row";
    qputenv("KALDEO_TEST_PAUSE_AT_ROW", "5");
    qputenv("KALDEO_TEST_PAUSE_FILE", QFile::encodeName(q(pauseFile_)));
  }
  void cleanupTestCase() { setUserPrompt(previousPrompt_); }
  void init() {
    prompt_.shown.clear();
    prompt_.seen.clear();
    prompt_.answers.clear();
    prompt_.defaultAnswer = PromptResult::Ok;
    launcher_.choices.clear();
    systemDef().dataPath.clear();
  }
  void cleanup() {
    if (DataModuleExists()) DestroyDataModule();
    accInf() = TACCINF();
  }

  // First: the read of the trial balance holds at a row only once in the process.
  // The summary's balance check reads the whole trial balance: its window paints while the
  // read waits at a row, and キャンセル leaves the check undone, said on the summary.
  void summaryCheckRunsInItsOwnWindowAndCanBeCancelled() {
    auto f = makeForm();
    next(*f);
    launcher_.choices.push_back(inst_.dataFolders[0]);
    QTest::mouseClick(f->findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    next(*f);
    next(*f);
    fs::create_directories(root_->path() / "out");
    f->findChild<QLineEdit*>("EditFile")->setText(q(root_->path() / "out" / "summary.xml"));
    bool looked = false;
    QTimer::singleShot(0, this, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(fs::exists(pauseFile_) && progressWindow(), 30000);
      QWidget* w = progressWindow();
      QCOMPARE(w->windowTitle(), QStringLiteral("残高の集計中"));
      QCOMPARE(w->findChild<QLabel*>("InfoLabel")->text(), QStringLiteral("残高を集計中です…"));
      auto* busy = w->findChild<TxBusyIndicator*>("BusyIndicator");
      const int before = busy->step();
      QTRY_VERIFY(busy->step() != before);
      QVERIFY(saveShot(w, QStringLiteral("wizard_progress_summary_check")));
      looked = true;
      QTest::mouseClick(w->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
    });
    next(*f);  // the summary
    QVERIFY(looked);
    QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
    const QString summary = f->findChild<QPlainTextEdit*>("MemoSummary")->toPlainText();
    QVERIFY2(summary.contains(QStringLiteral("残高確認      : 確認できませんでした")),
             qPrintable(summary));
    QVERIFY(prompt_.seen.empty());
  }

  // The window of "完了(F)" while the work waits on its own thread: the text is drawn, the
  // animation moves on (this thread's event loop runs), and the file follows once the work
  // goes on.
  void exportProgressPaintsWhileTheWorkRuns() {
    auto f = makeForm();
    const fs::path target = root_->path() / "out" / "painted.xml";
    fs::create_directories(target.parent_path());
    toPage5(*f, target);
    HeldSave held;
    held.install(*f->exportJob());
    bool looked = false;
    QTimer::singleShot(0, this, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(held.reached && progressWindow(), 30000);
      QWidget* w = progressWindow();
      QCOMPARE(w->windowTitle(), QStringLiteral("連動データの作成中"));
      auto* label = w->findChild<QLabel*>("InfoLabel");
      QCOMPARE(label->text(), QStringLiteral("連動データの作成中です…"));
      QVERIFY(w->findChild<QPushButton*>("CancelButton")->isVisible());
      auto* busy = w->findChild<TxBusyIndicator*>("BusyIndicator");
      QVERIFY(busy && busy->isVisible() && busy->running());
      const int before = busy->step();
      QTRY_VERIFY(busy->step() != before);
      const QImage shot = w->grab().toImage();
      QVERIFY(inkIn(shot, label->geometry()) > 50);
      QVERIFY(inkIn(shot, busy->geometry()) > 20);
      QVERIFY(saveShot(w, QStringLiteral("wizard_progress_export")));
      looked = true;
      held.release = true;
    });
    next(*f);  // 完了: returns once the work has ended
    QVERIFY(looked);
    QVERIFY(!held.onGuiThread);
    QCOMPARE(prompt_.texts(), QStringList{CreatedMessage()});
    QCOMPARE(f->resultCode(), 0);
    QVERIFY(slurp(target).find("<KANJYOKAMOKU") != std::string::npos);
    QVERIFY(progressWindow() == nullptr);
  }

  // キャンセル and Esc while the file is made: nothing is written, the older file stays as it
  // was, the wizard stays on the summary with every choice, and 完了 then makes the file.
  void cancelDuringTheExportWritesNothingAndKeepsTheWizard() {
    struct Case {
      const char* name;
      bool byKey;
    } cases[] = {{"button", false}, {"escape", true}};
    for (const Case& c : cases) {
      init();
      auto f = makeForm();
      const fs::path target = olderFile(c.name);
      toPage5(*f, target);
      HeldSave held;
      held.install(*f->exportJob());
      QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(held.reached && progressWindow(), 30000);
        QWidget* w = progressWindow();
        if (c.byKey) {
          QTest::keyClick(w, Qt::Key_Escape);
        } else {
          QTest::mouseClick(w->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
        }
      });
      next(*f);
      QVERIFY2(held.sawCancel, c.name);
      QCOMPARE(prompt_.texts(), QStringList{CancelledMessage()});
      QVERIFY(f->isVisible());
      QCOMPARE(f->wizard()->currentPageName(), QStringLiteral("page5"));
      QCOMPARE(slurp(target), kOlderFile);
      QCOMPARE(filesIn(target.parent_path()), 1);
      QVERIFY(f->dataConnection()->connected());

      // Nothing of the cancel stays behind: the next 完了 makes the file.
      prompt_.seen.clear();
      f->exportJob()->beforeSave = nullptr;
      next(*f);
      QCOMPARE(prompt_.texts(), QStringList{CreatedMessage()});
      QCOMPARE(f->resultCode(), 0);
      QVERIFY(slurp(target).find("<KANJYOKAMOKU") != std::string::npos);
      QCOMPARE(filesIn(target.parent_path()), 1);
    }
  }

  // A data set whose database cannot be opened: the database layer's box comes from the work
  // and is shown by the GUI thread over the "接続中" window; the question to choose again
  // follows once the window is gone.
  void connectProgressShowsTheWorksBoxesFromTheGuiThread() {
    const fs::path broken = root_->path() / "broken-set";
    fs::copy(inst_.dataFolders[1], broken, fs::copy_options::recursive);
    {
      std::fstream db(broken / "qzacc.fdb", std::ios::in | std::ios::out | std::ios::binary);
      const std::string noise(1024, '\x5a');
      db.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    auto f = makeForm();
    next(*f);
    launcher_.choices.push_back(broken);
    prompt_.defaultAnswer = PromptResult::Cancel;
    prompt_.progressShot = QStringLiteral("wizard_progress_connect");
    QTest::mouseClick(f->findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
    QVERIFY(!f->dataConnection()->connected());
    QVERIFY(systemDef().dataPath.empty());
    QVERIFY2(prompt_.seen.size() >= 2, qPrintable(prompt_.texts().join(QStringLiteral(" | "))));
    const auto& first = prompt_.seen.front();
    QVERIFY2(
        first.text.startsWith(QStringLiteral("ユーザーデータベースの接続処理に失敗しました。")),
        qPrintable(first.text));
    QCOMPARE(first.progressCaption, QStringLiteral("接続中"));
    for (const auto& s : prompt_.seen) QVERIFY2(s.onGuiThread, qPrintable(s.text));
    const auto& last = prompt_.seen.back();
    QVERIFY(last.text.startsWith(QStringLiteral("データの接続に失敗しました。")));
    QVERIFY(last.progressCaption.isEmpty());
    QVERIFY(prompt_.progressShot.isEmpty());  // the picture was taken
  }

  // Last: the stop signals stay taken over for the rest of the process.
  // SIGTERM while the file is made: the work ends at its next safe point, nothing is written,
  // and the wizard closes through its close path with the failed result.
  void stopSignalDuringTheExportClosesOnceTheWorkHasEnded() {
    platform::installStopSignals();
    auto f = makeForm();
    const fs::path target = olderFile("stopped");
    toPage5(*f, target);
    platform::StopSignalWatcher watch([&f](int) { f->closeForStop(); });
    int closedWith = -1;
    connect(f.get(), &TForm1::wizardClosed, this, [&](int code) { closedWith = code; });
    HeldSave held;
    held.install(*f->exportJob());
    QTimer::singleShot(0, this, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(held.reached && progressWindow(), 30000);
      ::kill(::getpid(), SIGTERM);
    });
    next(*f);
    QTRY_COMPARE(closedWith, 2);
    QCOMPARE(f->resultCode(), 2);
    QVERIFY(!f->isVisible());
    QVERIFY(progressWindow() == nullptr);
    QCOMPARE(slurp(target), kOlderFile);
    QCOMPARE(filesIn(target.parent_path()), 1);
    QVERIFY2(!f->dataConnection()->connected(), "closing closes the data set");
  }
};

KALDEO_QTEST_MAIN(WizardProgressTest)
#include "gui_wizard_progress.moc"
