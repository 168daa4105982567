// The period selector driven through real Qt events: mouse through the window (so the
// pressed cell holds the mouse as on a desktop), keys through the focus widget.
#include "WidgetTestSupport.h"
#include "controls/TxKikanPanel16.h"
#ifndef Q_MOC_RUN  // moc of Qt 6.4 cannot parse <compare>
#include "platform/Date.h"
#endif

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <memory>

namespace {
// Months count from 1, so d(2024, 4, 1) is the first of April.
TDate d(int y, unsigned m, unsigned day) { return TDate::fromYmd(y, m, day); }

// A window with an edit box before and after the selector, for focus movement.
struct Form {
  // The window owns the three controls as their parent; the raw pointers below are only valid
  // while it lives and must not be deleted. When a test's Form goes out of scope everything goes
  // with it, before cleanup() looks for windows left over.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLineEdit* before;
  TxKikanPanel16* panel;
  QLineEdit* after;
  // The creation order is also the tab order in Qt: Before, the selector, After. The focus checks
  // in the keyboard test depend on it.
  Form() {
    window->setObjectName(QStringLiteral("Form"));
    before = new QLineEdit(window.get());
    before->setObjectName(QStringLiteral("Before"));
    before->setGeometry(10, 10, 100, 22);
    panel = new TxKikanPanel16(window.get());
    panel->setObjectName(QStringLiteral("KikanPanel"));
    panel->move(10, 40);
    after = new QLineEdit(window.get());
    after->setObjectName(QStringLiteral("After"));
    after->setGeometry(10, 70, 100, 22);
    window->resize(260, 100);
  }
  // Focus only moves in an active window, so this waits for activation and returns false on a
  // timeout. Tests that send mouse or key input have to check the result first.
  bool show() {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
  }
  // Slots count from 0 but the cells' object names from 1: slot 15 is "No16".
  QLabel* cell(int slot) const {
    return window->findChild<QLabel*>(QStringLiteral("No%1").arg(slot + 1));
  }
  // Centre of a cell in window coordinates.
  QPoint at(int slot) const { return cell(slot)->mapTo(window.get(), cell(slot)->rect().center()); }
  // Reads the cell's current colour group, so a disabled cell answers with its disabled colour.
  // Checks that need one particular group name it themselves.
  QColor back(int slot) const { return cell(slot)->palette().color(QPalette::Window); }
  QColor text(int slot) const { return cell(slot)->palette().color(QPalette::WindowText); }
  QStringList captions() const {
    QStringList out;
    for (int i = 0; i < 16; ++i) out << cell(i)->text();
    return out;
  }
};

// Keys pressed while Shift is held down: QTest's own modifier handling would release Shift
// between the keys, which reorders the range each time.
void keyWithShiftHeld(QWidget* w, Qt::Key key) {
  // Sent straight to the widget and handled before sendEvent returns, so the selection can be
  // checked on the next line without waiting.
  QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::ShiftModifier);
  QApplication::sendEvent(w, &release);
}
void pressShift(QWidget* w) {
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(w, &e);
}
void releaseShift(QWidget* w) {
  // The release carries no modifier, because Qt reports the state after the key went up. This
  // event is what puts a reversed range in order.
  QKeyEvent e(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

const QColor kNavy(0, 0, 128);
// The panel's colour number keeps blue in the high byte: 4227327 is 0x4080FF, which gives red 255,
// green 128, blue 64.
const QColor kConfirmed(255, 128, 64);  // 4227327
}  // namespace

// Each test builds its own panel, so tests share no selection and can run singly; only the
// application font set in initTestCase() is common to them.
class TestKikanPanel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    widgettest::useJapaneseFont();
    // QFontInfo names the font really in use, so a machine without the substitute fails here
    // rather than in the screenshots.
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("IPAPGothic"));
  }
  void cleanup() { CHECK_NO_LEAKED_WINDOWS(); }

  void constructedWithCalendarYearAndSnappedWidth() {
    TxKikanPanel16 p;
    QCOMPARE(p.width(), 232);
    QCOMPARE(p.height(), 22);
    QCOMPARE(p.Stno(), 0);
    QCOMPARE(p.Edno(), 15);
    QCOMPARE(p.LastNo(), 15);
    QCOMPARE(p.BackColor(), tcolor::clNavy);
    QCOMPARE(p.KakuteiBackColor(), TColor{4227327});
    QCOMPARE(p.DisabelColor(), TColor{12632256});
    QVERIFY(p.KikanMove());
    QVERIFY(p.KESSAN());
    QCOMPARE(p.focusPolicy(), Qt::StrongFocus);
    p.resize(300, 22);
    p.show();  // a hidden widget gets its resize event when shown
    // The width snaps to whole cells: 16 cells plus 4 pixels at either side. At 300, (300 - 8) /
    // 16 gives 18 per cell, so 16 * 18 + 8 = 296; the initial 232 is the same sum with 14.
    QTRY_COMPARE(p.width(), 296);
    QCOMPARE(p.findChild<QLabel*>(QStringLiteral("No16"))->geometry(),
             QRect(4 + 15 * 18, 3, 18, 16));
  }

  void aprilYearShowsItsMonthsAndScreenshot() {
    Form f;
    QVERIFY(f.panel->SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)));
    // A separator follows each quarter but the last and takes a slot of its own, so slots are not
    // month counts: July is slot 4, October slot 8, January slot 12, and the closing cell is slot
    // 15.
    QCOMPARE(f.captions().join(QLatin1Char(' ')),
             QStringLiteral("4 5 6 ・ 7 8 9 ・ 10 11 12 ・ 1 2 3 決"));
    f.panel->setStno(0);
    f.panel->setEdno(5);
    QVERIFY(f.show());
    QCOMPARE(f.back(0), kNavy);
    QCOMPARE(f.text(0), QColor(Qt::white));
    // Slot 6 is the first one after the selection 0 to 5 and keeps the plain button colour.
    QCOMPARE(f.back(6), f.panel->palette().color(QPalette::Active, QPalette::Button));
    QVERIFY(widgettest::saveScreenshot(f.panel, QStringLiteral("kikanpanel_april_year"), 4));
  }

  void sixMonthYearAndRefusedYears() {
    TxKikanPanel16 p;
    QVERIFY(p.SetKikan(99, d(2024, 4, 1), d(2024, 9, 30), d(2024, 4, 1)));
    // Six months need slots 0 to 7: three months, a separator, three months and the closing cell.
    QCOMPARE(p.LastNo(), 7);
    QCOMPARE(p.cellLabel(7)->text(), QStringLiteral("決"));
    for (int i = 8; i < 16; ++i) {
      QVERIFY(!p.cellLabel(i)->isEnabled());
      QVERIFY(p.cellLabel(i)->text().isEmpty());
    }
    // An end past the last slot is cut back to it, 15 to 7. The month number of the closing cell
    // is still 15, as in a full year, so slot and month number differ in a short year.
    p.setEdno(15);
    QCOMPARE(p.Edno(), 7);
    QCOMPARE(p.EdMonthNo(), 15);
    // Two reasons for a refusal: a closing day of 0, and a year of 14 months, April 2024 to May
    // 2025. LastNo keeps the value of the last accepted year, so laidOut() is what tells that
    // nothing is shown.
    QVERIFY(!p.SetKikan(0, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)));
    QVERIFY(!p.SetKikan(99, d(2024, 4, 1), d(2025, 5, 31), d(2024, 4, 1)));
    QCOMPARE(p.LastNo(), 7);
    // The refused year is not shown as the previous one: blank cells, nothing to pick, even
    // when the owner sets a selection afterwards.
    QVERIFY(!p.laidOut());
    QVERIFY(!p.isEnabled());
    p.setStno(0);
    p.setEdno(3);
    for (int i = 0; i < 16; ++i) {
      QVERIFY(p.cellLabel(i)->text().isEmpty());
      QVERIFY(!p.cellLabel(i)->isEnabled());
    }
    QVERIFY(widgettest::saveScreenshot(&p, QStringLiteral("kikanpanel_refused"), 4));
    // The next year that fits is laid out and can be picked again.
    QVERIFY(p.SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)));
    QVERIFY(p.laidOut());
    QVERIFY(p.isEnabled());
    QCOMPARE(p.cellLabel(15)->text(), QStringLiteral("決"));
    QVERIFY(p.cellLabel(0)->isEnabled());
  }

  void closingDayTwenty() {
    TxKikanPanel16 p;
    QVERIFY(p.SetKikan(20, d(2024, 3, 21), d(2025, 3, 20), d(2024, 3, 21)));
    // A cell is named after the month in which its period ends: 21 March to 20 April is "4".
    QCOMPARE(p.cellLabel(0)->text(), QStringLiteral("4"));
    QCOMPARE(p.cellLabel(14)->text(), QStringLiteral("3"));
  }

  void dragSelectsARangeAndReportsMouseUp() {
    Form f;
    QVERIFY(f.panel->SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)));
    QVERIFY(f.show());
    QSignalSpy up(f.panel, &TxKikanPanel16::mouseUp);
    QSignalSpy down(f.panel, &TxKikanPanel16::mouseDown);
    // Events go to the native window, not to a cell, so that Qt picks the receiver and keeps
    // sending the moves to the pressed cell.
    QWindow* w = f.window->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, f.at(2));
    QVERIFY(f.panel->hasFocus());
    QCOMPARE(down.count(), 1);
    QCOMPARE(f.back(2), kNavy);
    QVERIFY(f.back(3) != kNavy);
    QTest::mouseMove(w, f.at(4));
    QTest::mouseMove(w, f.at(6));
    QCOMPARE(f.back(6), kNavy);
    QCOMPARE(f.panel->Stno(), 0);  // not yet: only the release decides
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, f.at(6));
    QCOMPARE(up.count(), 1);
    QCOMPARE(f.panel->Stno(), 2);
    QCOMPARE(f.panel->Edno(), 6);
    QCOMPARE(f.panel->StMonthNo(), 2);
    QCOMPARE(f.panel->EdMonthNo(), 6);
    QVERIFY(f.back(7) != kNavy);

    // Backwards, ending past the row: the last cell hit stays the end.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, f.at(9));
    QTest::mouseMove(w, f.at(5));
    QTest::mouseMove(w, f.at(5) + QPoint(0, 40));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, f.at(5) + QPoint(0, 40));
    QCOMPARE(f.panel->Stno(), 5);
    QCOMPARE(f.panel->Edno(), 9);
  }

  void withoutKikanMoveTheWizardRangeRunsFromTheFirstSlot() {
    Form f;
    QVERIFY(f.panel->SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 7, 1)));
    // With this off a drag does not extend the range: the press on slot 9 decides the end, and
    // letting go over slot 12 changes nothing.
    f.panel->setKikanMove(false);
    // The wizard puts the start back to the data set's first slot after every release.
    connect(f.panel, &TxKikanPanel16::mouseUp, f.panel, [&f] { f.panel->setStno(4); });
    QVERIFY(f.show());
    QWindow* w = f.window->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, f.at(9));
    QTest::mouseMove(w, f.at(12));
    QCOMPARE(f.back(12), f.back(13));  // the drag paints nothing beyond the pressed cell
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, f.at(12));
    QCOMPARE(f.panel->Stno(), 4);
    QCOMPARE(f.panel->Edno(), 9);
    QCOMPARE(f.back(4), kNavy);
    QCOMPARE(f.back(9), kNavy);
    QVERIFY(f.back(10) != kNavy);
  }

  void disabledCellsBeforeTheDataStartIgnoreClicks() {
    Form f;
    QVERIFY(f.panel->SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 7, 1)));
    // Data starting on 1 July moves the start of the selection to slot 4; the three months and the
    // separator before it are disabled.
    QCOMPARE(f.panel->Stno(), 4);
    for (int i = 0; i < 4; ++i) QVERIFY(!f.cell(i)->isEnabled());
    QVERIFY(f.cell(4)->isEnabled());
    QVERIFY(f.show());
    QTest::mouseClick(f.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, f.at(1));
    QCOMPARE(f.panel->Stno(), 4);
    QCOMPARE(f.panel->Edno(), 15);
  }

  void keyboardSelectsAndReportsThroughMouseUp() {
    Form f;
    QVERIFY(f.panel->SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)));
    QVERIFY(f.show());
    QSignalSpy up(f.panel, &TxKikanPanel16::mouseUp);
    f.panel->setFocus();
    QTRY_VERIFY(f.panel->hasFocus());
    // The grey background marks the focus; it returns to the button colour when the focus leaves,
    // as checked further down.
    QCOMPARE(f.panel->palette().color(QPalette::Window), QColor(128, 128, 128));
    QTest::keyClick(f.panel, Qt::Key_Right);  // anchor 0 -> 1
    QCOMPARE(f.panel->Stno(), 1);
    QCOMPARE(f.panel->Edno(), 1);
    pressShift(f.panel);
    // Shift keeps the start at 1 and moves only the end, to 2 and then 3. Slot 3 is a separator
    // and counts as a step like any month.
    keyWithShiftHeld(f.panel, Qt::Key_Right);
    keyWithShiftHeld(f.panel, Qt::Key_Right);
    QCOMPARE(f.panel->Edno(), 3);
    releaseShift(f.panel);
    QCOMPARE(f.back(3), kNavy);
    // Arrow keys change the selection silently; an owner listening to mouseUp hears of it only on
    // Enter or when the focus leaves.
    QCOMPARE(up.count(), 0);
    QTest::keyClick(f.panel, Qt::Key_Return);
    QCOMPARE(up.count(), 1);
    QCOMPARE(up.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    QTRY_VERIFY(f.after->hasFocus());
    QCOMPARE(up.count(), 1);  // Enter already reported; leaving adds nothing

    // Arrow keys, then the focus leaves with Tab: one mouse-up on the way out.
    f.panel->setFocus();
    QTRY_VERIFY(f.panel->hasFocus());
    // Left steps from the start of the range 1 to 3, not from its end, so the new start is 0.
    QTest::keyClick(f.panel, Qt::Key_Left);
    QTest::keyClick(f.panel, Qt::Key_Tab);
    QTRY_VERIFY(f.after->hasFocus());
    QCOMPARE(up.count(), 2);
    QCOMPARE(f.panel->Stno(), 0);
    QCOMPARE(f.panel->palette().color(QPalette::Window),
             f.panel->palette().color(QPalette::Button));

    // Up arrow goes back to the previous control.
    f.panel->setFocus();
    QTRY_VERIFY(f.panel->hasFocus());
    QTest::keyClick(f.panel, Qt::Key_Up);
    QTRY_VERIFY(f.before->hasFocus());
  }

  void shiftExtensionToTheLeftReordersOnRelease() {
    Form f;
    QVERIFY(f.panel->SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)));
    QVERIFY(f.show());
    QTest::mouseClick(f.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, f.at(6));
    QCOMPARE(f.panel->Stno(), 6);
    pressShift(f.panel);
    keyWithShiftHeld(f.panel, Qt::Key_Left);
    keyWithShiftHeld(f.panel, Qt::Key_Left);
    // While Shift is down the range may be reversed, start 6 and end 4; code reading Stno and Edno
    // at this point cannot assume an order. The release swaps them to 4 and 6.
    QCOMPARE(f.panel->Stno(), 6);
    QCOMPARE(f.panel->Edno(), 4);
    QCOMPARE(f.back(4), kNavy);
    releaseShift(f.panel);
    QCOMPARE(f.panel->Stno(), 4);
    QCOMPARE(f.panel->Edno(), 6);
  }

  void confirmedMonthsAndDisabledControlColours() {
    Form f;
    QVERIFY(f.panel->SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)));
    f.panel->setStno(6);
    f.panel->setEdno(8);
    f.panel->setKakuteiMode(true);
    // The number counts slots from the left: 4 colours slots 0 to 3, the separator in slot 3
    // included.
    f.panel->setKakuteiMNo(4);
    QVERIFY(f.show());
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(f.back(i), kConfirmed);
      QCOMPARE(f.text(i), QColor(Qt::white));
    }
    QCOMPARE(f.back(4), f.panel->palette().color(QPalette::Active, QPalette::Button));
    QCOMPARE(f.back(7), kNavy);
    QVERIFY(widgettest::saveScreenshot(f.panel, QStringLiteral("kikanpanel_confirmed")));
    f.panel->setEnabled(false);
    // On a disabled panel the selection stays visible in grey, 192 being each part of the default
    // DisabelColor 12632256 (0xC0C0C0), while confirmed cells such as slot 2 drop to the button
    // colour.
    QCOMPARE(f.cell(7)->palette().color(QPalette::Disabled, QPalette::Window),
             QColor(192, 192, 192));
    QCOMPARE(f.cell(7)->palette().color(QPalette::Disabled, QPalette::WindowText),
             QColor(128, 128, 128));
    QCOMPARE(f.cell(2)->palette().color(QPalette::Disabled, QPalette::Window),
             f.panel->palette().color(QPalette::Active, QPalette::Button));
    f.panel->setEnabled(true);
    // Disabling loses no state: the selection gets its colour back without being set again.
    QCOMPARE(f.back(7), kNavy);
    QVERIFY(f.cell(7)->isEnabled());
  }

  void doubleClickOnACellIsReported() {
    Form f;
    // No SetKikan here: the year laid out by the constructor is enough for the cells to take mouse
    // input.
    QVERIFY(f.show());
    QSignalSpy dbl(f.panel, &TxKikanPanel16::dblClick);
    QTest::mouseDClick(f.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, f.at(3));
    QCOMPARE(dbl.count(), 1);
  }
};

// Creates the QApplication and runs the private slots in the order of their declaration. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TestKikanPanel)
#include "gui_kikanpanel.moc"
