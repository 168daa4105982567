// The line box, the memo box and the Qt user prompt as real windows: button layout,
// Ctrl+C, agreement box, links, Escape, and the test hook that answers without a window.
#include "WidgetTestSupport.h"
#include "controls/QtUserPrompt.h"
#include "controls/TMessageBox.h"
#include "controls/TMessageBox2.h"
#include "controls/logic/DialogAnswers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace {
// Runs `act` on the modal window once it is up (the code under test sits in exec()). When a
// check inside `act` fails and leaves the window open, the window is rejected so that the
// test fails instead of hanging.
void whenModal(std::function<void(QWidget*)> act) {
  // Returns at once; the zero timer fires only when an event loop runs, which is the exec() of the
  // call that follows. Each test therefore calls this before the blocking call, never after it.
  QTimer::singleShot(0, [act] {
    // Polls until a modal window is active. On timeout the macro returns from this lambda, so
    // `act` never gets a null window.
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    // The call under test may destroy its dialog as soon as `act` closes it. QPointer turns null
    // then, so the delayed lambda below holds no dangling pointer.
    QPointer<QWidget> w = QApplication::activeModalWidget();
    act(w);
    // A failed QVERIFY inside `act` returns from `act` alone, so control still arrives here. The
    // timer then runs in the dialog's own loop; if `act` closed the window, the pointer is null or
    // the dialog hidden and nothing happens.
    QTimer::singleShot(200, [w] {
      if (auto* d = qobject_cast<QDialog*>(w.data()); d && d->isVisible()) d->reject();
    });
  });
}

// The record most tests start from: two filled lines, the rest blank, with the caption 確認 and the
// OK and Cancel buttons that the tests expect from mk2Confirmation. It is returned by value, so a
// test can alter its copy freely.
TMessage2InfoRec twoLineConfirmation() {
  TMessage2InfoRec r;
  prepareLineMessage(mk2Confirmation, r);
  r.Lines[0].Text = QStringLiteral("共有データの保管を行います。");
  r.Lines[1].Text = QStringLiteral("よろしいですか？");
  return r;
}
}  // namespace

// Receives URLs that a link line asks the desktop to open.
class LinkSink : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Has to be a slot: the URL handler is registered by the name "open" and is called through the
  // meta-object, with no compile-time check of the name.
  void open(const QUrl& url) { opened << url; }
};

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one. The
// queued answers and the record of answered dialogs in DialogAnswers outlive a single test, which
// is why both of these deal with them.
class TestMessageBoxes : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { widgettest::useJapaneseFont(); }
  // Also empties the record of answered dialogs, so tests can index answered() from 0.
  void init() { DialogAnswers::clear(); }
  void cleanup() {
    // An answer still queued means the test expected a dialog that never asked for it; left in
    // place, it would answer a dialog of the next test.
    QVERIFY(!DialogAnswers::hasNextAnswer());
    CHECK_NO_LEAKED_WINDOWS();
  }

  void okAndCancelSitAroundTheCentre() {
    TMessageBox2 box(twoLineConfirmation());
    box.show();
    // The checks of isVisible() below need a shown parent: a child of a hidden window reports
    // false whatever its own state.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("確認"));
    auto* b1 = box.findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* b2 = box.findChild<QPushButton*>(QStringLiteral("Button2"));
    QVERIFY(b1 && b2);
    QVERIFY(!box.findChild<QPushButton*>(QStringLiteral("Button3")));
    QCOMPARE(b1->text(), QStringLiteral("OK(&O)"));
    QCOMPARE(b2->text(), QStringLiteral("ｷｬﾝｾﾙ(&C)"));
    const int centre = box.width() / 2;
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the outer edge.
    // A button at x 100 with width 75 has right() 174 and ends at 175.
    const int leftGap = centre - (b1->geometry().right() + 1);
    const int rightGap = b2->x() - centre;
    QVERIFY(leftGap > 0);
    QCOMPARE(leftGap, rightGap);
    QCOMPARE(b1->y(), b2->y());
    QVERIFY(box.width() >= 530);  // 500 plus 30 at 96 dpi
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("共有データの保管を行います。"));
    QVERIFY(box.findChild<QLabel*>(QStringLiteral("Label2"))->isVisible());
    // An unused line keeps its label and merely hides it, whereas the agreement panel and the
    // third button are not created at all.
    QVERIFY(!box.findChild<QLabel*>(QStringLiteral("Label3"))->isVisible());
    QVERIFY(!box.findChild<QWidget*>(QStringLiteral("AgreePanel")));
    QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(widgettest::saveScreenshot(&box, QStringLiteral("messagebox2_confirmation")));
  }

  void fourButtonBitsShowOnlyTheFirstThree() {
    TMessage2InfoRec r = twoLineConfirmation();
    // Sets four bits for three places. The buttons fill up in the order Yes, No, OK, and Cancel is
    // the one left out.
    r.Buttons = mb2Yes | mb2No | mb2Ok | mb2Cancel;
    TMessageBox2 box(r);
    QCOMPARE(box.findChild<QPushButton*>(QStringLiteral("Button1"))->text(),
             QStringLiteral("はい(&Y)"));
    QCOMPARE(box.findChild<QPushButton*>(QStringLiteral("Button2"))->text(),
             QStringLiteral("いいえ(&N)"));
    auto* b3 = box.findChild<QPushButton*>(QStringLiteral("Button3"));
    QCOMPARE(b3->text(), QStringLiteral("OK(&O)"));
    // Counts hidden children too, so the fourth button does not exist even invisibly.
    QCOMPARE(box.findChildren<QPushButton*>().size(), 3);
    // The middle one is centred.
    const int middleCentre =
        box.findChild<QPushButton*>(QStringLiteral("Button2"))->geometry().center().x();
    // Integer centres may be one pixel off: a button at x 200 with width 100 has its centre at
    // 249, while half of a 500 wide box is 250.
    QVERIFY(qAbs(middleCentre - box.width() / 2) <= 1);
  }

  void ctrlCCopiesFrameCaptionAndTenLines() {
    TMessageBox2 box(twoLineConfirmation());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Emptied first so that text left by an earlier copy cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    const QString rule(27, QLatin1Char('-'));
    QString expected = rule + QStringLiteral("\r\n確認\r\n") + rule +
                       QStringLiteral("\r\n共有データの保管を行います。\r\nよろしいですか？\r\n");
    // All ten lines are copied, each with its own line end, blank ones included: two are filled
    // above, so eight bare line ends remain.
    for (int i = 0; i < 8; ++i) expected += QStringLiteral("\r\n");
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QVERIFY(box.isVisible());  // copying does not close the box
  }

  void buttonsAndEscapeCloseWithTheirResults() {
    TMessage2InfoRec r = twoLineConfirmation();
    whenModal([](QWidget* w) {
      QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    });
    QCOMPARE(showLineMessage(r), int(mrCancel));

    whenModal([](QWidget* w) {
      QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    QCOMPARE(showLineMessage(r), int(mrOk));

    // With only Yes and No on offer, Escape still returns mrCancel, a result that neither button
    // stands for. Callers must be ready for it.
    r.Buttons = mb2Yes | mb2No;
    whenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    QCOMPARE(showLineMessage(r), int(mrCancel));
  }

  void agreementModeOneEnablesTheFirstButtonOnlyWhileTicked() {
    TMessage2InfoRec r = twoLineConfirmation();
    r.AgreeMode = 1;
    r.AgreeCaption = QStringLiteral("内容を確認しました");
    {
      TMessageBox2 box(r);
      auto* check = box.findChild<QCheckBox*>(QStringLiteral("AgreeCheck"));
      auto* b1 = box.findChild<QPushButton*>(QStringLiteral("Button1"));
      QVERIFY(check);
      QCOMPARE(check->text(), QStringLiteral("内容を確認しました"));
      QVERIFY(!b1->isEnabled());
      TMessageBox2 without(twoLineConfirmation());
      // Both boxes hold the same two lines, so the panel alone accounts for the difference in
      // height. Neither is shown: the size is already settled by the constructor.
      QCOMPARE(box.height() - without.height(),
               box.findChild<QWidget*>(QStringLiteral("AgreePanel"))->height());
    }
    whenModal([](QWidget* w) {
      auto* check = w->findChild<QCheckBox*>(QStringLiteral("AgreeCheck"));
      auto* b1 = w->findChild<QPushButton*>(QStringLiteral("Button1"));
      // Aims at the tick square near the left edge. A check box reacts only within its square and
      // text, so a click at the middle of a wide one could miss.
      QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
      QVERIFY(b1->isEnabled());
      QTest::mouseClick(b1, Qt::LeftButton);
    });
    QCOMPARE(showLineMessage(r), int(mrOk));
    // The tick comes back in the caller's record, separately from the button result.
    QCOMPARE(r.Agreed, 1);

    // Another mode shows the box but never locks the button; a blank caption shows nothing.
    r.AgreeMode = 2;
    // The run above left 1 here; it is reset so that the next boxes start from an unticked record.
    r.Agreed = 0;
    TMessageBox2 shown(r);
    QVERIFY(shown.findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled());
    // Spaces alone count as no caption, and the check box is then not created, whatever the mode.
    r.AgreeCaption = QStringLiteral("  ");
    TMessageBox2 blank(r);
    QVERIFY(!blank.findChild<QCheckBox*>(QStringLiteral("AgreeCheck")));
  }

  void linkLinesOpenTheirTargetAndTurnPurple() {
    LinkSink sink;
    // Takes over https for the whole process, so the click reaches the sink and no browser starts.
    // It is unset again below, while the sink still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    TMessage2InfoRec r = twoLineConfirmation();
    // The third member is the link target. A line that has one ignores the colour given here:
    // black is asked for, yet the label is blue until clicked and purple afterwards.
    r.Lines[2] = {QStringLiteral("お問い合わせ先"), tcolor::clBlack,
                  QStringLiteral("https://support.example.jp/")};
    r.Lines[0].Color = tcolor::clRed;
    TMessageBox2 box(r);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* link = box.findChild<QLabel*>(QStringLiteral("Label3"));
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(link->font().underline());
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(
        box.findChild<QLabel*>(QStringLiteral("Label1"))->palette().color(QPalette::WindowText),
        QColor(Qt::red));
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(sink.opened.size(), 1);
    QCOMPARE(sink.opened.at(0), QUrl(QStringLiteral("https://support.example.jp/")));
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QVERIFY(widgettest::saveScreenshot(&box, QStringLiteral("messagebox2_link")));
  }

  void heightIsCutBelowTheLastLine() {
    TMessage2InfoRec r = twoLineConfirmation();
    TMessageBox2 two(r);
    for (auto& l : r.Lines) l.Text = QStringLiteral("行");
    TMessageBox2 ten(r);
    // Ten filled lines against two makes eight more rows of 24 pixels, 192 in all.
    QCOMPARE(ten.height() - two.height(), 8 * 24);
  }

  void nextAnswerHookAnswersWithoutAWindow() {
    // The answer must be queued before the call. One call uses it up, so the second dialog below
    // needs its own.
    DialogAnswers::setNextAnswer(mrNo);
    TMessage2InfoRec r = twoLineConfirmation();
    QCOMPARE(showLineMessage(r), int(mrNo));
    QCOMPARE(DialogAnswers::answered().size(), std::size_t(1));
    QCOMPARE(DialogAnswers::answered()[0].title, QStringLiteral("確認"));
    // The record joins only the filled lines, with a plain line feed; the eight blank ones leave
    // no trace, unlike in the clipboard copy.
    QCOMPARE(DialogAnswers::answered()[0].text,
             QStringLiteral("共有データの保管を行います。\nよろしいですか？"));

    DialogAnswers::setNextAnswer(mrOk);
    QCOMPARE(showTwoPartMessage(QStringLiteral("メッセージ"), QStringLiteral("詳細")), int(mrOk));
    // Index 1, because the first dialog's entry is kept. The two-part message passes no caption
    // and gets 情報.
    QCOMPARE(DialogAnswers::answered()[1].title, QStringLiteral("情報"));
    QCOMPARE(DialogAnswers::answered()[1].text, QStringLiteral("メッセージ\n詳細"));
  }

  void memoKindOneWithoutLinesShowsHeadlineAndASingleOk() {
    TMessageInfoRec r;
    prepareMemoMessage(r);
    r.Kind = mkOkOnly;
    r.Caption = QStringLiteral("お知らせ");
    r.Headline = QStringLiteral("データの確認が終了しました。");
    TMessageBox box(r);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("お知らせ"));
    auto* headline = box.findChild<QLabel*>(QStringLiteral("Headline"));
    QCOMPARE(headline->text(), QStringLiteral("データの確認が終了しました。"));
    QCOMPARE(headline->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(headline->size(), QSize(445, 49));
    QVERIFY(!box.findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->isVisible());
    QVERIFY(!box.findChild<QCheckBox*>(QStringLiteral("AgreeCheck"))->isVisible());
    auto* ok = box.findChild<QPushButton*>(QStringLiteral("OkButton"));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isVisible());
    QVERIFY(!box.findChild<QPushButton*>(QStringLiteral("CancelButton")));
    // Focus arrives through the event loop after the window is activated, so it is polled rather
    // than checked once.
    QTRY_VERIFY(ok->hasFocus());
    // The first box is already laid out, so changing the record now lets the two heights compare
    // the same message without and with a memo line.
    r.Lines << QStringLiteral("一行目");
    TMessageBox withLines(r);
    QVERIFY(withLines.height() > box.height());
    QVERIFY(widgettest::saveScreenshot(&box, QStringLiteral("messagebox_memo_ok")));
    QTest::mouseClick(ok, Qt::LeftButton);
    // The box was opened with show(), not exec(), so the outcome is read from result() instead of
    // a return value.
    QCOMPARE(box.result(), int(mrOk));
  }

  void memoKindTwoNeedsTheTickAndFocusesCancel() {
    TMessageInfoRec r;
    prepareMemoMessage(r);
    r.Kind = mkOkCancelMustAgree;
    r.Caption = QStringLiteral("確認");
    r.Headline = QStringLiteral("次のデータを削除します。");
    r.Lines << QStringLiteral("001 株式会社テスト") << QStringLiteral("002 有限会社サンプル");
    whenModal([](QWidget* w) {
      auto* ok = w->findChild<QPushButton*>(QStringLiteral("OkButton"));
      auto* cancel = w->findChild<QPushButton*>(QStringLiteral("CancelButton"));
      auto* check = w->findChild<QCheckBox*>(QStringLiteral("AgreeCheck"));
      // focusWidget() of the window names the child that holds or would receive the focus, so the
      // check does not depend on the window being active.
      QTRY_COMPARE(w->focusWidget(), cancel);
      QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
      QCOMPARE(check->text(), QStringLiteral("同意する"));
      QVERIFY(!check->isChecked());
      QVERIFY(!ok->isEnabled());
      QCOMPARE(w->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText(),
               QStringLiteral("001 株式会社テスト\n002 有限会社サンプル"));
      QVERIFY(widgettest::saveScreenshot(w, QStringLiteral("messagebox_memo_agree")));
      // The button follows the state of the box, not the mouse: a change made in code enables it
      // too, and at once.
      check->setChecked(true);
      QVERIFY(ok->isEnabled());
      QTest::mouseClick(ok, Qt::LeftButton);
    });
    QCOMPARE(showMemoMessage(r), int(mrOk));

    whenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    QCOMPARE(showMemoMessage(r), int(mrCancel));

    DialogAnswers::setNextAnswer(mrCancel);
    QCOMPARE(showMemoMessage(r), int(mrCancel));
    QCOMPARE(DialogAnswers::answered().back().text,
             QStringLiteral("次のデータを削除します。\n001 株式会社テスト\n002 有限会社サンプル"));
  }

  void memoIsCentredOnItsOwner() {
    QWidget owner;
    owner.setGeometry(300, 200, 677, 439);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TMessageInfoRec r;
    prepareMemoMessage(r);
    r.Headline = QStringLiteral("見出し");
    TMessageBox box(r, &owner);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Allows one pixel of rounding on each axis: centres at (638, 419) and (637, 418) are 2 apart.
    QVERIFY((box.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <= 2);
  }

  void qtUserPromptShowsJapaneseButtonsAndLineBreaks() {
    QtUserPrompt prompt;
    whenModal([](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      QCOMPARE(box->text(), QStringLiteral("データリストの更新をおこないます。\nよろしいですか？"));
      QCOMPARE(box->windowTitle(), QStringLiteral("確認"));
      QCOMPARE(box->icon(), QMessageBox::Question);
      QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
      QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
      QVERIFY(widgettest::saveScreenshot(box, QStringLiteral("userprompt_question")));
      QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    PromptRequest q{QStringLiteral("確認"),
                    QStringLiteral("データリストの更新をおこないます。\rよろしいですか？"),
                    PromptIcon::Question, PromptButtons::YesNo, PromptResult::None};
    // The request breaks its text with a carriage return, while the window above and the record
    // below both show a line feed, so the prompt converts it on either path.
    QCOMPARE(prompt.show(q), PromptResult::No);

    whenModal([](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
      QTest::keyClick(box, Qt::Key_Escape);
    });
    PromptRequest oc{QStringLiteral("警告"), QStringLiteral("中止しますか？"), PromptIcon::Warning,
                     PromptButtons::OkCancel, PromptResult::None};
    QCOMPARE(prompt.show(oc), PromptResult::Cancel);

    // For the prompt the queued number is a PromptResult, whereas the line and memo boxes take mr
    // values.
    DialogAnswers::setNextAnswer(static_cast<int>(PromptResult::Yes));
    QCOMPARE(prompt.show(q), PromptResult::Yes);
    QCOMPARE(DialogAnswers::answered().back().text,
             QStringLiteral("データリストの更新をおこないます。\nよろしいですか？"));

    // Installed as the process-wide prompt, the lower layers' showMessage reaches it.
    ScopedUserPrompt scoped(&prompt);
    DialogAnswers::setNextAnswer(static_cast<int>(PromptResult::Ok));
    QCOMPARE(showMessage(QStringLiteral("保存しました。"), PromptIcon::Information),
             PromptResult::Ok);

    bool ended = false;
    prompt.setTerminateHandler([&] { ended = true; });
    prompt.requestTerminate();
    // Checked with no event loop in between: the handler runs inside requestTerminate() itself.
    QVERIFY(ended);
    QVERIFY(prompt.terminateRequested());
  }

  void messageWithDetailIsShownLineByLineInTheLineBox() {
    QtUserPrompt prompt;
    ScopedUserPrompt scoped(&prompt);
    struct Case {
      PromptIcon icon;
      PromptButtons buttons;
      const char* caption;  // of the kind: the line box's own captions
      int click;            // button index, -1 Escape
      PromptResult result;
    };
    // The two Escape rows differ: with OK as the sole button Escape counts as Ok, with OK and
    // Cancel it counts as Cancel. In the YesNo row, index 1 is No.
    const Case cases[] = {
        {PromptIcon::Information, PromptButtons::Ok, "情報", 0, PromptResult::Ok},
        {PromptIcon::Warning, PromptButtons::Ok, "警告", -1, PromptResult::Ok},
        {PromptIcon::Question, PromptButtons::YesNo, "確認", 1, PromptResult::No},
        {PromptIcon::Error, PromptButtons::OkCancel, "エラー", -1, PromptResult::Cancel},
    };
    for (const Case& c : cases) {
      // Stays false if the prompt answers without a window or opens one of another type, cases in
      // which the checks inside the lambda would not run.
      bool seen = false;
      // Capturing by reference works because showMessageWithDetail() below returns only after the
      // window has closed, so `c` and `seen` are still alive when this runs.
      whenModal([&](QWidget* w) {
        auto* box = qobject_cast<TMessageBox2*>(w);
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->windowTitle(), QString::fromUtf8(c.caption));
        QCOMPARE(box->findChild<QLabel*>("Label1")->text(),
                 QStringLiteral("共有サーバーが起動していない、接続が切断されている または "
                                "共有サーバー上のデータ領域が削除された可能性があります。"));
        QCOMPARE(box->findChild<QLabel*>("Label2")->text(),
                 QStringLiteral("共有データパス: S:\\tolvanezaimu\\sv0003"));
        QCOMPARE(box->findChild<QLabel*>("Label3")->text(), QStringLiteral("二行目の詳細"));
        if (c.icon == PromptIcon::Information)
          QVERIFY(widgettest::saveScreenshot(box, QStringLiteral("userprompt_two_part")));
        if (c.click < 0)
          QTest::keyClick(box, Qt::Key_Escape);
        else
          QTest::mouseClick(box->button(c.click), Qt::LeftButton);
      });
      // The message fills Label1, and the detail is split at its carriage return into Label2 and
      // Label3.
      const PromptResult r = showMessageWithDetail(
          QStringLiteral("共有サーバーが起動していない、接続が切断されている または "
                         "共有サーバー上のデータ領域が削除された可能性があります。"),
          QStringLiteral("共有データパス: S:\\tolvanezaimu\\sv0003\r二行目の詳細"), c.icon,
          c.buttons, QString::fromUtf8(c.caption));
      QVERIFY(seen);
      QCOMPARE(r, c.result);
    }
    // A text of several lines: the first is the message, the rest its detail.
    DialogAnswers::setNextAnswer(static_cast<int>(PromptResult::Ok));
    showSplitMessage(QStringLiteral("中止します。\r理由一\r理由二"), PromptIcon::Warning);
    QCOMPARE(DialogAnswers::answered().back().text, QStringLiteral("中止します。\n理由一\n理由二"));
    // Without a window to answer (the command-line tool) the lines go out in order.
    ScriptedPrompt scripted;
    // Takes over from the Qt prompt installed at the top, so the next message goes to the scripted
    // one.
    ScopedUserPrompt recorded(&scripted);
    showSplitMessage(QStringLiteral("中止します。\r理由一"), PromptIcon::Warning);
    QCOMPARE(scripted.shown.back().text, QStringLiteral("中止します。"));
    // The scripted prompt receives message and detail as separate fields, split at the first
    // carriage return; the hook's record above holds them joined.
    QCOMPARE(scripted.shown.back().detail, QStringLiteral("理由一"));
  }
};

QTEST_MAIN(TestMessageBoxes)
#include "gui_messageboxes.moc"
