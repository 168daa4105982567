/*
 * Checks the date arithmetic of kikan and the KikanPanelState model that turns a fiscal year into
 * a row of sixteen cells from which a period is picked. SetKikan builds the row; setters, mouse
 * and key handlers then move the selection, which is read back through Stno, Edno and the cell
 * colours. A full year puts an adjustment cell after each of the first three quarters and the
 * closing cell last, so slot numbers run ahead of month counts. Tests that aim the mouse at cell
 * rectangles call layout() first, because those rectangles depend on the control's size.
 */
#include "controls/logic/KikanCalendar.h"
#include "controls/logic/KikanPanelState.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace {

TDate d(int y, unsigned m, unsigned day) { return TDate::fromYmd(y, m, day); }

// Blank cells contribute empty strings, so a joined row of a short year ends in spaces and has to
// be trimmed before it is compared.
QStringList captions(const KikanPanelState& s) {
  QStringList out;
  for (int i = 0; i < KikanPanelState::kCells; ++i) out << s.cell(i).caption;
  return out;
}

// Month numbers equal slot numbers except in short years, where the closing cell keeps 15 and the
// unused cells give -1.
std::vector<int> monthMap(const KikanPanelState& s) {
  std::vector<int> out;
  for (int i = 0; i < KikanPanelState::kCells; ++i) out.push_back(s.cell(i).monthNo);
  return out;
}

std::vector<bool> enabledCells(const KikanPanelState& s) {
  std::vector<bool> out;
  for (int i = 0; i < KikanPanelState::kCells; ++i) out.push_back(s.cell(i).enabled);
  return out;
}

// A state laid out for an April-to-March year with month-end closing.
KikanPanelState aprilYear() {
  KikanPanelState s(d(2024, 6, 1));
  // EXPECT is used because an ASSERT macro returns void on failure and would not compile in a
  // function that returns a value.
  EXPECT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 4, 1)),
            KikanPanelState::LayoutResult::Ok);
  return s;
}

// Both colours must match, so a cell with only its background repainted counts as neither selected
// nor plain.
bool selectedColors(const KikanPanelState::Cell& c) {
  return c.back == tcolor::clNavy && c.font == tcolor::clWhite;
}
bool plainColors(const KikanPanelState::Cell& c) {
  return c.back == tcolor::clBtnFace && c.font == tcolor::clWindowText;
}

}  // namespace

TEST(KikanCalendar, ClosingDatesAndMonthSteps) {
  // The arguments are a month offset, the closing day and a base date. The 21st is already past
  // closing day 20, so its period closes on 20 April, while the 20th itself still closes in March.
  EXPECT_EQ(kikan::closingDate(0, 20, d(2024, 3, 21)), d(2024, 4, 20));
  EXPECT_EQ(kikan::closingDate(0, 20, d(2024, 3, 20)), d(2024, 3, 20));
  // Closing day 99 stands for the month end, which is 29 February in the leap year 2024.
  EXPECT_EQ(kikan::closingDate(0, 99, d(2024, 2, 10)), d(2024, 2, 29));
  EXPECT_EQ(kikan::closingDate(11, 99, d(2024, 4, 1)), d(2025, 3, 31));
  EXPECT_EQ(kikan::closingDate(0, 30, d(2024, 5, 17)), d(2024, 5, 17)) << "invalid closing day";
  // The day is cut to the length of the target month: 31 January plus one month gives 29 February
  // in 2024 and 28 February in 2023.
  EXPECT_EQ(kikan::addMonths(1, d(2024, 1, 31)), d(2024, 2, 29));
  EXPECT_EQ(kikan::addMonths(1, d(2023, 1, 31)), d(2023, 2, 28));
  EXPECT_EQ(kikan::addMonths(-12, d(2024, 2, 29)), d(2023, 2, 28));
  EXPECT_EQ(kikan::addMonths(-1, d(2024, 1, 15)), d(2023, 12, 15));
  // The later date comes first and the result is a difference, not a count, so a full twelve-month
  // year gives 11. An end one closing period before the start gives -1.
  EXPECT_EQ(kikan::monthsBetween(99, d(2025, 3, 31), d(2024, 4, 1)), 11);
  EXPECT_EQ(kikan::monthsBetween(99, d(2024, 3, 31), d(2024, 4, 1)), -1);
}

TEST(KikanCalendar, SlotOfMonthIndexSkipsTheAdjustmentCells) {
  // One adjustment cell follows every three months, so the slot is m + m / 3. Month index 5 gives
  // 5 + 1 = 6 and index 11 gives 11 + 3 = 14.
  const int expected[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
  for (int m = 0; m < 12; ++m) EXPECT_EQ(kikan::slotOfMonthIndex(m), expected[m]) << m;
  // Indexes outside 0 to 11 still have fixed answers: -1 gives the closing slot 15 and 12 gives
  // 16, one past the row.
  EXPECT_EQ(kikan::slotOfMonthIndex(-1), 15);
  EXPECT_EQ(kikan::slotOfMonthIndex(12), 16);
}

TEST(KikanPanelState, ConstructionLaysOutTheCalendarYear) {
  KikanPanelState s(d(2026, 12, 14));
  EXPECT_EQ(s.Stno(), 0);
  EXPECT_EQ(s.Edno(), 15);
  EXPECT_EQ(s.LastNo(), 15);
  EXPECT_EQ(captions(s).join(QLatin1Char(' ')),
            QStringLiteral("1 2 3 ・ 4 5 6 ・ 7 8 9 ・ 10 11 12 決"));
  // The constructor takes only a date and lays out the whole calendar year around it, so a state
  // is usable before the first SetKikan.
  EXPECT_EQ(s.fiscalYearStart(), d(2026, 1, 1));
  EXPECT_EQ(s.fiscalYearEnd(), d(2026, 12, 31));
}

TEST(KikanPanelState, AprilYearCaptionsAndMap) {
  const KikanPanelState s = aprilYear();
  EXPECT_EQ(captions(s).join(QLatin1Char(' ')),
            QStringLiteral("4 5 6 ・ 7 8 9 ・ 10 11 12 ・ 1 2 3 決"));
  EXPECT_EQ(s.LastNo(), 15);
  EXPECT_EQ(s.Stno(), 0);
  EXPECT_EQ(s.Edno(), 15);
  EXPECT_EQ(monthMap(s), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(s.StMonthNo(), 0);
  EXPECT_EQ(s.EdMonthNo(), 15);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(s.cell(i).enabled) << i;
}

TEST(KikanPanelState, SixMonthYearEndsWithTheClosingCellAndClampsEdno) {
  KikanPanelState s = aprilYear();
  // Six months fill slots 0 to 2 and 4 to 6 with an adjustment cell at 3. The closing cell then
  // takes slot 7, where a longer year has its second adjustment cell.
  ASSERT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2024, 9, 30), d(2024, 4, 1)),
            KikanPanelState::LayoutResult::Ok);
  EXPECT_EQ(captions(s).join(QLatin1Char(' ')).trimmed(), QStringLiteral("4 5 6 ・ 7 8 9 決"));
  EXPECT_EQ(s.LastNo(), 7);
  EXPECT_EQ(s.cell(7).monthNo, 15);
  for (int i = 8; i < 16; ++i) {
    EXPECT_FALSE(s.cell(i).enabled) << i;
    EXPECT_TRUE(s.cell(i).caption.isEmpty()) << i;
    EXPECT_EQ(s.cell(i).monthNo, -1) << i;
  }
  EXPECT_EQ(s.Edno(), 7);
  // An end slot past the row is pulled back to LastNo, here from 15 to 7. Code that needs the
  // period rather than the position must read EdMonthNo.
  s.setEdno(15);
  EXPECT_EQ(s.Edno(), 7);
  EXPECT_EQ(s.EdMonthNo(), 15) << "the closing period is month 15 whichever cell holds it";
  s.setEdno(6);
  EXPECT_EQ(s.EdMonthNo(), 6);
}

TEST(KikanPanelState, ClosingDayTwentyCaptionsTheMonthTheAccountingMonthEndsIn) {
  KikanPanelState s = aprilYear();
  // The first accounting month runs from 21 March to 20 April, so its caption is 4 although the
  // year starts in March.
  ASSERT_EQ(s.SetKikan(20, d(2024, 3, 21), d(2025, 3, 20), d(2024, 3, 21)),
            KikanPanelState::LayoutResult::Ok);
  EXPECT_EQ(s.cell(0).caption, QStringLiteral("4"));
  EXPECT_EQ(captions(s).join(QLatin1Char(' ')),
            QStringLiteral("4 5 6 ・ 7 8 9 ・ 10 11 12 ・ 1 2 3 決"));
  EXPECT_EQ(s.LastNo(), 15);
}

TEST(KikanPanelState, DataStartInTheFourthMonthDisablesTheEarlierCells) {
  KikanPanelState s = aprilYear();
  // Data starting on 1 July begins in month index 3, which is slot 4. The adjustment cell at slot
  // 3 belongs to the quarter before and is disabled with it.
  ASSERT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 7, 1)),
            KikanPanelState::LayoutResult::Ok);
  EXPECT_EQ(s.Stno(), 4);
  EXPECT_EQ(s.Edno(), 15);
  EXPECT_EQ(s.firstSelectableSlot(), 4);
  const std::vector<bool> e = enabledCells(s);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(e[static_cast<std::size_t>(i)], i >= 4) << i;
  EXPECT_EQ(s.cell(0).caption, QStringLiteral("4")) << "disabled cells keep their month";
  EXPECT_TRUE(plainColors(s.cell(0)));
  EXPECT_TRUE(selectedColors(s.cell(4)));
}

TEST(KikanPanelState, DataStartBeforeTheYearOrMissingLeavesEveryMonthSelectable) {
  // A default TDate stands for a missing start. Both it and a start before the year must leave
  // slot 0 as the first selectable one.
  for (TDate start : {TDate(), d(2023, 10, 1)}) {
    KikanPanelState s = aprilYear();
    ASSERT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), start),
              KikanPanelState::LayoutResult::Ok);
    EXPECT_EQ(s.firstSelectableSlot(), 0);
    EXPECT_TRUE(s.cell(0).enabled);
  }
  KikanPanelState late = aprilYear();
  // The data starts after this six-month year has ended. The first selectable slot is held at the
  // closing slot 7, so at least one cell remains to select.
  ASSERT_EQ(late.SetKikan(99, d(2024, 4, 1), d(2024, 9, 30), d(2025, 1, 1)),
            KikanPanelState::LayoutResult::Ok);
  EXPECT_EQ(late.firstSelectableSlot(), 7) << "never past the last month slot";
}

TEST(KikanPanelState, RefusalsAreSaidInWords) {
  struct Case {
    int closingDay;
    TDate start, end;
    const char* says;  // empty: laid out
  };
  // The refused rows cover a year of 13 months, one of 18 months, an end before the start and a
  // closing day that is not accepted. The first three rows must be laid out without a message.
  const Case cases[] = {
      {99, d(2024, 4, 1), d(2025, 3, 31), ""},
      {20, d(2024, 3, 21), d(2025, 3, 20), ""},
      {99, d(2024, 4, 1), d(2024, 9, 30), ""},
      {99, d(2024, 4, 1), d(2025, 4, 30),
       "会計期間（2024/04/01 ～ 2025/04/30）は12か月を超えている"},
      {99, d(2024, 1, 1), d(2025, 6, 30), "12か月を超えている"},
      {99, d(2024, 4, 1), d(2024, 3, 31), "終わりが始まりより前"},
      {30, d(2025, 4, 1), d(2026, 3, 31), "締日（30）が正しくない"},
  };
  for (const Case& c : cases) {
    const std::optional<QString> r = KikanYearRefusal(c.closingDay, c.start, c.end, c.start);
    // An empty text marks a year that must be accepted. The loop then moves on, because reading
    // the missing refusal text below would be invalid.
    if (!*c.says) {
      EXPECT_FALSE(r.has_value()) << r.value_or(QString()).toStdString();
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.says;
    // Only a fragment is compared, since the message has more words around it. The closing request
    // to choose other data must end every refusal.
    EXPECT_TRUE(r->contains(QString::fromUtf8(c.says))) << r->toStdString();
    EXPECT_TRUE(r->endsWith(QStringLiteral("他の会計データを選択して下さい。")));
  }
}

TEST(KikanPanelState, RefusesYearsTheCellsCannotShowAndKeepsTheLayout) {
  KikanPanelState s = aprilYear();
  // This call differs from the current layout in its year too, so the check on fiscalYearStart
  // below would notice a refusal that had already stored its dates.
  EXPECT_EQ(s.SetKikan(30, d(2025, 4, 1), d(2026, 3, 31), d(2025, 4, 1)),
            KikanPanelState::LayoutResult::InvalidClosingDay);
  EXPECT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2025, 4, 30), d(2024, 4, 1)),
            KikanPanelState::LayoutResult::YearNotSupported);
  EXPECT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2024, 3, 31), d(2024, 4, 1)),
            KikanPanelState::LayoutResult::YearNotSupported);
  EXPECT_EQ(s.fiscalYearStart(), d(2024, 4, 1));
  EXPECT_EQ(s.LastNo(), 15);
  EXPECT_EQ(captions(s).join(QLatin1Char(' ')),
            QStringLiteral("4 5 6 ・ 7 8 9 ・ 10 11 12 ・ 1 2 3 決"));
}

TEST(KikanPanelState, SettersFollowTheirRules) {
  KikanPanelState s = aprilYear();
  // Unlike setEdno, which limits its value to the row, setStno takes any number, so the caller has
  // to pass a valid slot.
  s.setStno(20);
  EXPECT_EQ(s.Stno(), 20) << "Stno is stored without a check";
  EXPECT_EQ(s.StMonthNo(), 20) << "a slot outside the row maps to itself";
  s.setStno(5);
  // Switching range movement off collapses an existing range onto its start at once: 5 to 15
  // becomes 5 to 5.
  s.setKikanMove(false);
  EXPECT_EQ(s.Edno(), 5);
  KikanPanelState t = aprilYear();
  t.setKikanMove(false);
  ASSERT_EQ(t.SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 7, 1)),
            KikanPanelState::LayoutResult::Ok);
  EXPECT_EQ(t.Stno(), 4);
  EXPECT_EQ(t.Edno(), 4) << "without range movement the layout selects a single slot";
}

TEST(KikanPanelState, KessanOffBlanksTheClosingCellWithoutChangingLastNo) {
  KikanPanelState s = aprilYear();
  // LastNo describes the layout and stays 15, while lastMonthSlot is the last slot that can be
  // chosen and drops to 14. Limits on a selection must use the latter.
  s.setKESSAN(false);
  EXPECT_FALSE(s.cell(15).enabled);
  EXPECT_TRUE(s.cell(15).caption.isEmpty());
  EXPECT_EQ(s.lastMonthSlot(), 14);
  EXPECT_EQ(s.LastNo(), 15);
  s.setKESSAN(true);
  EXPECT_TRUE(s.cell(15).enabled);
  EXPECT_EQ(s.cell(15).caption, QStringLiteral("決"));
  EXPECT_EQ(s.lastMonthSlot(), 15);

  // Laid out without a closing period: the closing cell is blank and cannot be chosen.
  KikanPanelState n = aprilYear();
  // KESSAN is switched off before the layout, so the new selection must end on the last month slot
  // 6 and not on LastNo 7.
  n.setKESSAN(false);
  ASSERT_EQ(n.SetKikan(99, d(2024, 4, 1), d(2024, 9, 30), d(2024, 4, 1)),
            KikanPanelState::LayoutResult::Ok);
  EXPECT_EQ(n.LastNo(), 7);
  EXPECT_EQ(n.lastMonthSlot(), 6);
  EXPECT_FALSE(n.cell(7).enabled);
  EXPECT_TRUE(n.cell(7).caption.isEmpty());
  EXPECT_EQ(n.Edno(), 6);
}

TEST(KikanPanelState, ColoursOfSelectionConfirmedMonthsAndDisabledControl) {
  KikanPanelState s = aprilYear();
  s.setStno(6);
  s.setEdno(8);
  s.setKakuteiMode(true);
  // The confirmed number works as a count from the left: 4 colours slots 0 to 3.
  s.setKakuteiMNo(4);
  for (int i = 0; i < 16; ++i) {
    const auto& c = s.cell(i);
    if (i < 4) {
      EXPECT_EQ(c.back, TColor{4227327}) << i;
      EXPECT_EQ(c.font, tcolor::clWhite) << i;
    } else if (i >= 6 && i <= 8) {
      EXPECT_TRUE(selectedColors(c)) << i;
    } else {
      EXPECT_TRUE(plainColors(c)) << i;
    }
  }
  // The end is still 8, so the selection now covers 2 to 8 and only slots 0 and 1 keep the
  // confirmed colour.
  s.setStno(2);
  EXPECT_TRUE(selectedColors(s.cell(2))) << "the selection wins over the confirmed colour";
  EXPECT_EQ(s.cell(1).back, TColor{4227327});
  s.setKakuteiMode(false);
  EXPECT_TRUE(plainColors(s.cell(1)));

  // With the control disabled the selection stays visible: cell 5 lies inside 2 to 8 and turns
  // silver, cell 12 lies outside and keeps the button face.
  s.setControlEnabled(false);
  EXPECT_EQ(s.cell(5).back, tcolor::clSilver);
  EXPECT_EQ(s.cell(5).font, tcolor::clGray);
  EXPECT_EQ(s.cell(12).back, tcolor::clBtnFace);
  EXPECT_EQ(s.cell(12).font, tcolor::clGray);
  s.setDisabelColor(tcolor::clRed);
  EXPECT_EQ(s.cell(5).back, tcolor::clSilver) << "painting uses the fixed silver";

  s.setControlEnabled(true);
  // Cell 5 is still selected, so these two setters are seen to replace the navy and white of the
  // selection.
  s.setBackColor(tcolor::clMaroon);
  s.setFontColor(tcolor::clBlack);
  EXPECT_EQ(s.cell(5).back, tcolor::clMaroon);
  EXPECT_EQ(s.cell(5).font, tcolor::clBlack);
}

// The cell layout of the standard 242-pixel control: the width snaps to 16 cells of 14.
TEST(KikanPanelState, LayoutSnapsTheWidthAndSharesLeftoverPixels) {
  // Sixteen cells of 14 pixels take 224, and 4 pixels at each side make 232. The remaining 10 of
  // the 242 pixels are too few to widen every cell.
  EXPECT_EQ(KikanPanelState::snappedWidth(242), 232);
  KikanPanelState s = aprilYear();
  s.layout(232, 22);
  EXPECT_EQ(s.cellRect(0), QRect(4, 3, 14, 16));
  EXPECT_EQ(s.cellRect(15), QRect(4 + 15 * 14, 3, 14, 16));
  s.layout(235, 22);  // three pixels over: the three leftmost cells are one wider
  EXPECT_EQ(s.cellRect(0).width(), 15);
  EXPECT_EQ(s.cellRect(2).width(), 15);
  // The three cells before it are 15 wide, which puts the left edge at 4 + 45 = 49. The hit test
  // must use the same uneven widths, so that very pixel has to belong to cell 3.
  EXPECT_EQ(s.cellRect(3), QRect(4 + 45, 3, 14, 16));
  EXPECT_EQ(s.cellAt(QPoint(4 + 45, 5)), 3);
  // Position 2 lies in the left margin, before the first cell at 4, and -1 means that no cell is
  // hit.
  EXPECT_EQ(s.cellAt(QPoint(2, 5)), -1);
}

TEST(KikanPanelState, MouseDragSelectsARangeInEitherDirection) {
  KikanPanelState s = aprilYear();
  s.layout(232, 22);
  // Pressing the button only starts a drag preview with cell 2 as anchor. In the move below, the
  // centre of cell 5 is x = 80 and the anchor starts at 32, so the offset passed is 48.
  s.mouseDown(2, true);
  EXPECT_TRUE(s.dragging());
  EXPECT_TRUE(selectedColors(s.cell(2)));
  EXPECT_TRUE(plainColors(s.cell(3))) << "the old selection is painted away at once";
  // Move to the middle of cell 5, relative to the anchor cell 2.
  s.mouseMove(s.cellRect(5).center() - s.cellRect(2).topLeft(), true);
  EXPECT_EQ(s.dragEnd(), 5);
  for (int i = 2; i <= 5; ++i) EXPECT_TRUE(selectedColors(s.cell(i))) << i;
  EXPECT_EQ(s.Stno(), 0) << "Stno/Edno change only when the button goes up";
  EXPECT_TRUE(s.mouseUp(true));
  EXPECT_EQ(s.Stno(), 2);
  EXPECT_EQ(s.Edno(), 5);

  s.mouseDown(9, true);
  // A drag to the left gives a negative offset, here 94 - 130 = -36. Releasing the button puts the
  // two ends in order, so Stno is 6 and Edno 9.
  s.mouseMove(s.cellRect(6).center() - s.cellRect(9).topLeft(), true);
  s.mouseUp(true);
  EXPECT_EQ(s.Stno(), 6);
  EXPECT_EQ(s.Edno(), 9);
}

TEST(KikanPanelState, DragNeverEndsOnADisabledCellAndNeedsFocus) {
  KikanPanelState s = aprilYear();
  ASSERT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 7, 1)),
            KikanPanelState::LayoutResult::Ok);
  s.layout(232, 22);
  s.mouseDown(6, true);
  // Cell 1 lies before the first selectable slot 4, so the drag end stays on the pressed cell
  // instead of stopping at the nearest enabled one.
  s.mouseMove(s.cellRect(1).center() - s.cellRect(6).topLeft(), true);
  EXPECT_EQ(s.dragEnd(), 6);
  s.mouseMove(s.cellRect(8).center() - s.cellRect(6).topLeft(), false);
  EXPECT_EQ(s.dragEnd(), 6) << "no movement handling without the focus";
  // The horizontal position is over the enabled cell 8, so only the height of 40 can be what makes
  // the move miss.
  s.mouseMove(QPoint(s.cellRect(8).center().x() - s.cellRect(6).left(), 40), true);
  EXPECT_EQ(s.dragEnd(), 6) << "below the row no cell is hit";
  s.mouseUp(true);
  EXPECT_EQ(s.Stno(), 6);
  EXPECT_EQ(s.Edno(), 6);
}

TEST(KikanPanelState, WithoutKikanMoveADragSelectsOnlyThePressedCell) {
  KikanPanelState s = aprilYear();
  s.layout(232, 22);
  s.setKikanMove(false);
  // Slot 3 is an adjustment cell, which can be selected like a month.
  s.mouseDown(3, true);
  s.mouseMove(s.cellRect(7).center() - s.cellRect(3).topLeft(), true);
  EXPECT_TRUE(s.mouseUp(true));
  EXPECT_EQ(s.Stno(), 3);
  EXPECT_EQ(s.Edno(), 3);
}

TEST(KikanPanelState, OtherButtonsAndCellsBeyondTheLastMonthLeaveTheSelection) {
  KikanPanelState s = aprilYear();
  s.setStno(4);
  s.setEdno(6);
  // The second argument tells whether the button that selects was used. With false no drag starts,
  // and mouseUp returns false because there is nothing to report.
  s.mouseDown(9, false);
  EXPECT_FALSE(s.dragging());
  EXPECT_FALSE(s.mouseUp(false));
  EXPECT_EQ(s.Stno(), 4);
  s.setKESSAN(false);  // slot 15 now lies beyond the last month slot
  s.mouseDown(15, true);
  EXPECT_FALSE(s.dragging());
  // The refused press must leave the anchor and drag end on the old selection 4 to 6, since the
  // mouseUp that follows still arrives.
  EXPECT_EQ(s.anchor(), 4);
  EXPECT_EQ(s.dragEnd(), 6);
  s.mouseUp(true);
  EXPECT_EQ(s.Stno(), 4);
  EXPECT_EQ(s.Edno(), 6);
}

TEST(KikanPanelState, ArrowKeysMoveAndShiftExtends) {
  KikanPanelState s = aprilYear();
  ASSERT_EQ(s.SetKikan(99, d(2024, 4, 1), d(2025, 3, 31), d(2024, 7, 1)),
            KikanPanelState::LayoutResult::Ok);
  // Anchor 4, end 15 after the layout.
  s.keyRight(false);
  // An arrow without Shift moves the anchor, not the end, and drops the range: 4 to 15 becomes the
  // single slot 5.
  EXPECT_EQ(s.Stno(), 5);
  EXPECT_EQ(s.Edno(), 5);
  EXPECT_TRUE(s.keyboardNavigation());
  s.keyRight(true);
  EXPECT_EQ(s.Stno(), 5);
  EXPECT_EQ(s.Edno(), 6);
  // The end goes from 6 to 5 and then to 4, and the third press is already held there because slot
  // 4 is the first with data.
  s.keyLeft(true);
  s.keyLeft(true);
  s.keyLeft(true);
  EXPECT_EQ(s.Stno(), 5);
  EXPECT_EQ(s.Edno(), 4) << "during a Shift extension to the left Stno lies after Edno";
  EXPECT_TRUE(selectedColors(s.cell(4)));
  EXPECT_TRUE(selectedColors(s.cell(5)));
  s.keyLeft(true);
  EXPECT_EQ(s.Edno(), 4) << "not before the first selectable slot";
  // Stno and Edno are put in order only now. The anchor remains 5, which is why the next plain
  // Left lands on 4.
  s.shiftReleased();
  EXPECT_EQ(s.Stno(), 4);
  EXPECT_EQ(s.Edno(), 5);

  s.keyLeft(false);  // anchor 5 -> 4
  EXPECT_EQ(s.Stno(), 4);
  EXPECT_EQ(s.Edno(), 4);
  s.keyLeft(false);
  EXPECT_EQ(s.Stno(), 4) << "the anchor stops at the first selectable slot";
  // Twenty presses are more than the row has slots, so the run is sure to meet the stop at its
  // end.
  for (int i = 0; i < 20; ++i) s.keyRight(false);
  EXPECT_EQ(s.Stno(), 15);
  EXPECT_EQ(s.Edno(), 15) << "the anchor stops at the closing slot";
}

TEST(KikanPanelState, ShiftWithoutKikanMoveMovesASingleSlot) {
  KikanPanelState s = aprilYear();
  // With range movement off Shift has no effect, and both ends move together from 5 to 6.
  s.setKikanMove(false);
  s.mouseDown(5, true);
  s.mouseUp(true);
  s.keyRight(true);
  EXPECT_EQ(s.Stno(), 6);
  EXPECT_EQ(s.Edno(), 6);
}

TEST(KikanPanelState, KeyboardSelectionIsReportedOnceWhenTheFocusLeaves) {
  KikanPanelState s = aprilYear();
  s.focusIn();
  EXPECT_EQ(s.panelColor(), tcolor::clGray);
  // The return value tells the caller whether a keyboard selection still has to be reported. It is
  // true once after an arrow key, and either focusOut or enterKey uses it up.
  EXPECT_FALSE(s.focusOut()) << "no arrow key pressed";
  EXPECT_EQ(s.panelColor(), tcolor::clBtnFace);
  s.focusIn();
  s.keyRight(false);
  EXPECT_TRUE(s.focusOut());
  s.focusIn();
  EXPECT_FALSE(s.focusOut());
  s.focusIn();
  s.keyRight(false);
  EXPECT_TRUE(s.enterKey());
  EXPECT_FALSE(s.focusOut()) << "Enter already reported it";
}
