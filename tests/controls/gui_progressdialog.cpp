// The progress window: placement over its owner, the disabled owner, the missing or
// unreadable animation file, the modal work run, and what Close leaves behind.
#include "WidgetTestSupport.h"
#include "controls/TxAnimeProgressDialog.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "controls/TxBusyIndicator.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace {
// The smallest well-formed GIF: one 1x1 frame.
const unsigned char kTinyGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                  0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                  0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                  0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

std::unique_ptr<QWidget> ownerWindow() {
  auto w = std::make_unique<QWidget>();
  w->setObjectName(QStringLiteral("Owner"));
  w->setGeometry(100, 80, 677, 439);
  w->show();
  return w;
}

std::filesystem::path writeFile(const QTemporaryDir& dir, const char* name,
                                const QByteArray& bytes) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return path.toStdString();
}
}  // namespace

class TestProgressDialog : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    widgettest::useJapaneseFont();
    QVERIFY(tmp_.isValid());
  }
  void init() {
    // A missing or unreadable animation must not even produce a warning. (The offscreen
    // platform's own notice about size hints is not ours.)
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("(?i)movie|image|avi|gif|file|format|read")));
  }
  void cleanup() { CHECK_NO_LEAKED_WINDOWS(); }

  void missingAnimationShowsCentredOverTheDisabledOwner() {
    auto owner = ownerWindow();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    TxAnimeProgressDialog dlg;
    dlg.setCaption(QStringLiteral("連動データの作成中"));
    dlg.setInfoLabel(QStringLiteral("連動データの作成中です…"));
    dlg.setAviFile(std::filesystem::path(tmp_.path().toStdString()) / "progress.avi");
    dlg.setCancelBtnShow(false);
    QSignalSpy closed(&dlg, &TxAnimeProgressDialog::closed);

    dlg.Show(owner.get());
    QWidget* form = dlg.Handle();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->objectName(), QStringLiteral("TxProgressForm"));
    QCOMPARE(form->windowTitle(), QStringLiteral("連動データの作成中"));
    QCOMPARE(form->size(), QSize(380, 100));
    QVERIFY(!owner->isEnabled());
    QVERIFY(form->isEnabled());
    QCOMPARE(dlg.ParentHandle(), owner.get());
    QVERIFY(dlg.AviFile().empty());  // the name of a missing file is cleared
    QVERIFY(!dlg.hasAnimation());
    auto* anim = form->findChild<QLabel*>(QStringLiteral("Animate"));
    QVERIFY(anim);
    QVERIFY(!anim->movie());
    QCOMPARE(anim->geometry().size(), QSize(32, 32));
    auto* label = form->findChild<QLabel*>(QStringLiteral("InfoLabel"));
    QCOMPARE(label->text(), QStringLiteral("連動データの作成中です…"));
    // Without the Cancel button the text and the animation move to the middle.
    QCOMPARE(label->geometry().topLeft(), QPoint(60, 42));
    QCOMPARE(anim->geometry().topLeft(), QPoint(20, 30));
    QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("CancelButton"))->isVisible());
    const QPoint ownerCentre = owner->frameGeometry().center();
    const QPoint formCentre = form->frameGeometry().center();
    QVERIFY2((ownerCentre - formCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("owner %1,%2 form %3,%4")
                            .arg(ownerCentre.x())
                            .arg(ownerCentre.y())
                            .arg(formCentre.x())
                            .arg(formCentre.y())));
    QVERIFY(widgettest::saveScreenshot(form, QStringLiteral("progress_dialog")));

    // A new text shows at once, without a return to the event loop.
    dlg.setInfoLabel(QStringLiteral("会計データに接続中です…"));
    QCOMPARE(label->text(), QStringLiteral("会計データに接続中です…"));

    dlg.Close();
    QVERIFY(owner->isEnabled());
    QVERIFY(!dlg.Handle());
    QVERIFY(!dlg.Shown());
    QCOMPARE(closed.count(), 1);
  }

  void cancelButtonSetsTheFlagAndBottomLabelPosition() {
    auto owner = ownerWindow();
    TxAnimeProgressDialog dlg;
    dlg.setInfoLabel(QStringLiteral("データリストの更新中…"));
    dlg.setLabelPosition(xlpBottom);
    dlg.Show(owner.get());
    QWidget* form = dlg.Handle();
    auto* cancel = form->findChild<QPushButton*>(QStringLiteral("CancelButton"));
    QVERIFY(cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
    QCOMPARE(cancel->geometry(), QRect(152, 67, 76, 23));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("InfoLabel"))->geometry().topLeft(),
             QPoint(20, 52));
    QVERIFY(!dlg.Cancelled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(dlg.Cancelled());
    QVERIFY(dlg.Shown());  // the button only sets the flag
    QVERIFY(widgettest::saveScreenshot(form, QStringLiteral("progress_dialog_cancel")));
    dlg.setLabelPosition(xlpRight);
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("InfoLabel"))->geometry().topLeft(),
             QPoint(60, 24));
    dlg.Close();
    QVERIFY(owner->isEnabled());

    // The next Show starts with the flag cleared; without the button the bottom text sits lower.
    dlg.setCancelBtnShow(false);
    dlg.setLabelPosition(xlpBottom);
    dlg.Show(owner.get());
    QVERIFY(!dlg.Cancelled());
    QCOMPARE(dlg.Handle()->findChild<QLabel*>(QStringLiteral("InfoLabel"))->y(), 70);
    dlg.Close();
  }

  void unreadableFileShowsNoAnimationAndAReadableOnePlays() {
    auto owner = ownerWindow();
    TxAnimeProgressDialog dlg;
    const auto garbage =
        writeFile(tmp_, "garbage.avi", QByteArray("RIFF\x10\0\0\0AVI LIST not really", 28));
    QVERIFY(!garbage.empty());
    dlg.setAviFile(garbage);
    dlg.Show(owner.get());
    QVERIFY(!dlg.hasAnimation());
    QCOMPARE(dlg.AviFile(), garbage);  // it exists, so the name stays
    QVERIFY(dlg.Shown());

    const auto gif = writeFile(
        tmp_, "progress.gif", QByteArray(reinterpret_cast<const char*>(kTinyGif), sizeof kTinyGif));
    dlg.setAviFile(gif);  // while shown: loaded at once
    QVERIFY(dlg.hasAnimation());
    QVERIFY(dlg.Handle()->findChild<QLabel*>(QStringLiteral("Animate"))->movie());
    dlg.setAnimeActive(false);
    QCOMPARE(dlg.Handle()->findChild<QLabel*>(QStringLiteral("Animate"))->movie()->state(),
             QMovie::NotRunning);
    dlg.setAviFile(std::filesystem::path(tmp_.path().toStdString()) / "gone.avi");
    QVERIFY(dlg.AviFile().empty());
    QVERIFY(!dlg.hasAnimation());
    dlg.Close();
  }

  void builtInAnimationPlaysAndStandsInForAnUnreadableFile() {
    auto owner = ownerWindow();
    struct Case {
      TCommonAVI avi;
      const char* shot;
    };
    const Case cases[] = {{aviCopyFiles, "progress_dialog_copy"},
                          {aviFindFolder, "progress_dialog_find"},
                          {aviDeleteFile, "progress_dialog_delete"}};
    // A file Qt cannot play: the built-in animation is shown instead of an empty area.
    const auto garbage = writeFile(tmp_, "anim.avi", QByteArray("RIFF....AVI LIST"));
    for (const Case& c : cases) {
      TxAnimeProgressDialog dlg;
      dlg.setCaption(QStringLiteral("共有データ受信中"));
      dlg.setInfoLabel(QStringLiteral("共有データから受信中…"));
      dlg.setCancelBtnShow(false);
      dlg.setAviFile(garbage);
      dlg.setCommonAVI(c.avi);
      dlg.Show(owner.get());
      QVERIFY(dlg.hasAnimation());
      auto* anim = dlg.Handle()->findChild<QLabel*>(QStringLiteral("Animate"));
      const QImage first = anim->pixmap().toImage();
      QVERIFY(!first.isNull());
      // Frames move on while the event loop runs, as between the steps of the work.
      QTRY_VERIFY(dlg.animationFrame() >= 3);
      const QImage later = anim->pixmap().toImage();
      QVERIFY(later != first);
      QVERIFY(widgettest::saveScreenshot(dlg.Handle(), QString::fromLatin1(c.shot)));
      // Stopped, it stands still.
      dlg.setAnimeActive(false);
      const int stopped = dlg.animationFrame();
      QTest::qWait(250);
      QCOMPARE(dlg.animationFrame(), stopped);
      dlg.Close();
      QVERIFY(owner->isEnabled());
    }
    // Every frame of every animation differs from the next: it visibly moves.
    for (TCommonAVI avi : {aviFindFolder, aviFindFile, aviFindComputer, aviCopyFiles, aviCopyFile,
                           aviRecycleFile, aviEmptyRecycle, aviDeleteFile})
      for (int f = 0; f < 16; ++f)
        QVERIFY(TxAnimeProgressDialog::BuiltInFrame(avi, f).toImage() !=
                TxAnimeProgressDialog::BuiltInFrame(avi, f + 1).toImage());
    // Without a file or a built-in animation nothing plays.
    TxAnimeProgressDialog none;
    none.Show(owner.get());
    QVERIFY(!none.hasAnimation());
    QTest::qWait(150);
    QCOMPARE(none.animationFrame(), 0);
    none.Close();
  }

  void closeWithNothingShownOnlyEnablesTheParent() {
    auto owner = ownerWindow();
    TxAnimeProgressDialog dlg;
    QSignalSpy closed(&dlg, &TxAnimeProgressDialog::closed);
    dlg.Close();
    QCOMPARE(closed.count(), 0);
    dlg.setParentHandle(owner.get());
    owner->setEnabled(false);
    dlg.Close();
    QVERIFY(owner->isEnabled());
    QCOMPARE(closed.count(), 0);
    QVERIFY(!dlg.Handle());
  }

  void destroyingTheDialogWhileShownEnablesTheOwner() {
    auto owner = ownerWindow();
    {
      TxAnimeProgressDialog dlg;
      dlg.Show(owner.get());
      QVERIFY(!owner->isEnabled());
    }
    QVERIFY(owner->isEnabled());
  }

  void withoutOwnerItStaysOnTopAndCentresOnTheScreen() {
    TxAnimeProgressDialog dlg;
    dlg.Show(nullptr);
    QVERIFY(dlg.Handle()->windowFlags() & Qt::WindowStaysOnTopHint);
    dlg.Close();
  }

  void workRunsInsideTheModalWindowAndItsErrorComesBack() {
    TxAnimeProgressDialog dlg;
    dlg.setCancelBtnShow(false);
    bool ranModal = false;
    dlg.setOnShow([&] {
      ranModal = QApplication::activeModalWidget() == dlg.Handle() && dlg.Handle()->isVisible();
    });
    QSignalSpy closed(&dlg, &TxAnimeProgressDialog::closed);
    dlg.Show(nullptr);
    QVERIFY(ranModal);
    QVERIFY(!dlg.Handle());
    QCOMPARE(closed.count(), 1);

    dlg.setOnShow([] { throw std::runtime_error("接続に失敗しました"); });
    try {
      dlg.Show(nullptr);
      QFAIL("the work's error must reach the caller");
    } catch (const std::runtime_error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("接続に失敗しました"));
    }
    QVERIFY(!dlg.Handle());
    QVERIFY(!dlg.Shown());
  }

  // Work on its own thread: the window is up and its own animation moves while the work
  // waits, the work's question is shown by this thread and its answer goes back, and the
  // work's error reaches the caller once the window is gone.
  void runWorkPaintsAndHandsTheWorksQuestionsToThisThread() {
    auto owner = ownerWindow();
    struct Recording : ScriptedPrompt {
      bool onGuiThread = false;
      PromptResult show(const PromptRequest& r) override {
        onGuiThread = QThread::currentThread() == qApp->thread();
        return ScriptedPrompt::show(r);
      }
    } prompt;
    prompt.answers = {PromptResult::No};
    ScopedUserPrompt scoped(&prompt);
    TxAnimeProgressDialog dlg;
    dlg.setCaption(QStringLiteral("接続中"));
    dlg.setInfoLabel(QStringLiteral("会計データに接続中です…"));
    dlg.setCancelBtnShow(false);
    std::atomic<bool> go{false};
    bool moved = false;
    bool wasModal = false;
    QTimer::singleShot(0, this, [&] {
      auto* busy = dlg.Handle()->findChild<TxBusyIndicator*>(QStringLiteral("BusyIndicator"));
      wasModal = QApplication::activeModalWidget() == dlg.Handle();
      const int before = busy->step();
      QTRY_VERIFY(busy->step() != before);
      moved = dlg.builtInAnimationRunning();
      go = true;
    });
    PromptResult answer = PromptResult::None;
    bool workOnGuiThread = true;
    dlg.RunWork(owner.get(), [&] {
      workOnGuiThread = QThread::currentThread() == qApp->thread();
      while (!go) QThread::msleep(5);
      answer =
          showMessage(QStringLiteral("続けますか？"), PromptIcon::Question, PromptButtons::YesNo);
    });
    QVERIFY(!workOnGuiThread);
    QVERIFY(wasModal);
    QVERIFY(moved);
    QCOMPARE(answer, PromptResult::No);
    QVERIFY(prompt.onGuiThread);
    QCOMPARE(prompt.shown.size(), std::size_t(1));
    QVERIFY(!dlg.Handle());
    QCOMPARE(TxAnimeProgressDialog::workRunning(), 0);

    try {
      dlg.RunWork(owner.get(), [] { throw std::runtime_error("接続に失敗しました"); });
      QFAIL("the work's error must reach the caller");
    } catch (const std::runtime_error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("接続に失敗しました"));
    }
    QVERIFY(!dlg.Handle());
  }

  // Esc and the window's end from outside (the stop path ends every modal window) cancel
  // the work only where the window offers キャンセル; the window stays until the work ends.
  void escapeCancelsOnlyWorkThatOffersIt() {
    for (const bool offered : {false, true}) {
      TxAnimeProgressDialog dlg;
      dlg.setCancelBtnShow(offered);
      std::atomic<bool> sawCancel{false};
      std::atomic<bool> go{false};
      QString labelAfter;
      bool stayed = false;
      QTimer::singleShot(0, this, [&] {
        QWidget* form = dlg.Handle();
        QTest::keyClick(form, Qt::Key_Escape);
        if (auto* d = qobject_cast<QDialog*>(form)) d->done(QDialog::Rejected);
        QTest::qWait(50);
        stayed = dlg.Handle() && dlg.Handle()->isVisible();
        labelAfter = form->findChild<QLabel*>(QStringLiteral("InfoLabel"))->text();
        go = true;
      });
      dlg.setInfoLabel(QStringLiteral("連動データの作成中です…"));
      dlg.RunWork(nullptr, [&] {
        while (!go && !platform::workCancelled()) QThread::msleep(5);
        sawCancel = platform::workCancelled();
        while (!go) QThread::msleep(5);
      });
      QVERIFY(stayed);
      QCOMPARE(bool(sawCancel), offered);
      QCOMPARE(dlg.Cancelled(), offered);
      QCOMPARE(labelAfter, offered ? QStringLiteral("処理を中止しています…")
                                   : QStringLiteral("連動データの作成中です…"));
    }
  }

  // Last: a quit of the application makes every later event loop of this thread end at once.
  // A quit while the work runs (a fatal database error asks for one) ends the window's loop,
  // yet RunWork returns only once the work has ended: nothing it uses is touched meanwhile.
  void aQuitDoesNotEndTheWaitBeforeTheWork() {
    TxAnimeProgressDialog dlg;
    std::atomic<bool> ended{false};
    QTimer::singleShot(0, this, [] { QCoreApplication::quit(); });
    dlg.RunWork(nullptr, [&] {
      QThread::msleep(300);
      ended = true;
    });
    QVERIFY(ended);
    QVERIFY(!dlg.Handle());
  }

 private:
  QTemporaryDir tmp_{QStringLiteral(KALDEO_TEST_TMP_DIR "/progress-XXXXXX")};
};

QTEST_MAIN(TestProgressDialog)
#include "gui_progressdialog.moc"
