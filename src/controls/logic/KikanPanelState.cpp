/*
 * Holds the layout, selection and colours of the sixteen period cells without any widget. SetKikan
 * validates a year and rebuilds the cells; mouse and key calls then move anchor_, the fixed end,
 * and dragEnd_, the moving end, while stno_ and edno_ hold the selection callers read. A mouse
 * drag reaches them in mouseUp, an arrow key at once. paintRange colours a range still being
 * chosen, UpdateColors the stored one. keyboardNav_ remembers an arrow key until Enter or a change
 * of focus.
 */
#include "controls/logic/KikanPanelState.h"

#include "controls/logic/KikanCalendar.h"

#include <algorithm>

namespace {
const QString kClosingCaption = QStringLiteral("決");
const QString kAdjustmentCaption = QStringLiteral("・");
bool inCells(int slot) { return slot >= 0 && slot < KikanPanelState::kCells; }
}  // namespace

KikanPanelState::KikanPanelState(TDate today) {
  const int y = today.year();
  SetKikan(kikan::kLastDayOfMonth, TDate::fromYmd(y, 1, 1), TDate::fromYmd(y, 12, 31),
           TDate::fromYmd(y, 1, 1));
}

KikanPanelState::LayoutResult KikanPanelState::SetKikan(int closingDay, TDate start, TDate end,
                                                        TDate dataStart) {
  // Both checks come before the first assignment, so a refused year leaves the previous layout and
  // selection whole.
  if (!kikan::isValidClosingDay(closingDay)) return LayoutResult::InvalidClosingDay;
  // The cells hold at most twelve months; a longer year (or an end before the start) would
  // put the closing cell outside the row.
  const int endMonth = kikan::monthsBetween(closingDay, end, start);
  if (endMonth < 0 || endMonth > 11) return LayoutResult::YearNotSupported;

  closingDay_ = closingDay;
  start_ = start;
  end_ = end;
  dataStart_ = dataStart;

  // lastMonthSlot_ is the last slot that can be chosen, lastNo_ the closing slot. A twelve-month
  // year has endMonth 11 and slot 14; lastNo_ is 15 either way, and with kessan_ lastMonthSlot_
  // becomes 15 as well.
  lastMonthSlot_ = kikan::slotOfMonthIndex(endMonth);
  if (kessan_) {
    ++lastMonthSlot_;
    lastNo_ = lastMonthSlot_;
  } else {
    lastNo_ = lastMonthSlot_ + 1;
  }

  // A data start before the year (or none at all) means the whole year holds data; one after
  // the last month leaves only the last month slot to choose. Both would otherwise disable
  // every month or point past the row.
  const int dataMonth = kikan::monthsBetween(closingDay, dataStart, start);
  // Data starting in month index 4 gives slot 5, so slots 0 to 4 are disabled below.
  firstSlot_ = dataMonth < 0 ? 0 : std::min(kikan::slotOfMonthIndex(dataMonth), lastMonthSlot_);
  stno_ = firstSlot_;
  edno_ = kikanMove_ ? lastMonthSlot_ : stno_;

  for (Cell& c : cells_) {
    c.monthNo = -1;
    c.enabled = true;
    c.caption.clear();
    c.back = backColor_;
    c.font = fontColor_;
  }
  for (int i = 0; i < firstSlot_; ++i) {
    Cell& c = cells_[static_cast<std::size_t>(i)];
    c.enabled = false;
    c.back = tcolor::clBtnFace;
    c.font = tcolor::clWindowText;
  }
  for (int j = 0; j <= lastNo_ && j < kCells; ++j) {
    Cell& c = cells_[static_cast<std::size_t>(j)];
    // Undoes slotOfMonthIndex for month slots: slot 6 gives 6 - 1 = 5, slot 14 gives 11.
    const int monthIndex = j - j / 4;
    const TDate monthEnd = kikan::closingDate(monthIndex, closingDay, start);
    if (j == lastNo_) {
      c.caption = kClosingCaption;
      c.monthNo = kClosingMonthNo;
    } else if (j % 4 == 3) {
      c.monthNo = j;
      c.caption = j == 15 ? kClosingCaption : kAdjustmentCaption;
    } else {
      c.monthNo = j;
      c.caption = QString::number(monthEnd.month());
    }
  }
  // Without a closing period the closing cell itself stays blank as well.
  for (int i = kessan_ ? lastNo_ + 1 : lastNo_; i < kCells; ++i) {
    Cell& c = cells_[static_cast<std::size_t>(i)];
    c.enabled = false;
    c.caption.clear();
  }
  // Arrow keys move on from these two, so they must follow the new selection and not keep slots of
  // the old year.
  anchor_ = stno_;
  dragEnd_ = edno_;
  dragging_ = false;
  UpdateColors();
  return LayoutResult::Ok;
}

int KikanPanelState::monthNoAt(int slot) const {
  return inCells(slot) ? cells_[static_cast<std::size_t>(slot)].monthNo : slot;
}

void KikanPanelState::setStno(int v) {
  if (v == stno_) return;
  stno_ = v;
  UpdateColors();
}

void KikanPanelState::setEdno(int v) {
  v = std::min(v, lastNo_);
  if (v == edno_) return;
  edno_ = v;
  UpdateColors();
}

void KikanPanelState::setKikanMove(bool v) {
  if (v == kikanMove_) return;
  kikanMove_ = v;
  if (!v) setEdno(stno_);
  UpdateColors();
}

// Moves the closing cell in or out of the choosable slots without a new layout. For twelve months
// lastMonthSlot_ goes between 14 and 15; lastNo_ stays 15, and SetKikan has already set the cell's
// monthNo.
void KikanPanelState::setKESSAN(bool v) {
  if (v == kessan_) return;
  kessan_ = v;
  if (!v) {
    if (inCells(lastMonthSlot_)) {
      Cell& c = cells_[static_cast<std::size_t>(lastMonthSlot_)];
      c.enabled = false;
      c.caption.clear();
    }
    --lastMonthSlot_;
  } else {
    ++lastMonthSlot_;
    if (inCells(lastMonthSlot_)) {
      Cell& c = cells_[static_cast<std::size_t>(lastMonthSlot_)];
      c.enabled = true;
      c.caption = kClosingCaption;
    }
  }
  UpdateColors();
}

void KikanPanelState::setKakuteiMode(bool v) {
  if (v == kakuteiMode_) return;
  kakuteiMode_ = v;
  UpdateColors();
}

void KikanPanelState::setKakuteiMNo(int v) {
  if (v == kakuteiMNo_) return;
  kakuteiMNo_ = v;
  UpdateColors();
}

#define KIKAN_COLOR_SETTER(Name, member)      \
  void KikanPanelState::set##Name(TColor c) { \
    if (c == member) return;                  \
    member = c;                               \
    UpdateColors();                           \
  }
KIKAN_COLOR_SETTER(BackColor, backColor_)
KIKAN_COLOR_SETTER(FontColor, fontColor_)
KIKAN_COLOR_SETTER(DisabelColor, disabelColor_)
KIKAN_COLOR_SETTER(KakuteiBackColor, kakuteiBackColor_)
KIKAN_COLOR_SETTER(KakuteiFontColor, kakuteiFontColor_)
#undef KIKAN_COLOR_SETTER

void KikanPanelState::setControlEnabled(bool v) {
  if (v == controlEnabled_) return;
  controlEnabled_ = v;
  UpdateColors();
}

// With kakuteiMNo_ at 5 in this mode, slots 0 to 4 take the kakutei colours. Callers test for
// selected cells first, so the selection stays visible over them.
void KikanPanelState::paintUnselected(Cell& c, int slot) const {
  if (kakuteiMode_ && slot < kakuteiMNo_) {
    c.back = kakuteiBackColor_;
    c.font = kakuteiFontColor_;
  } else {
    c.back = tcolor::clBtnFace;
    c.font = tcolor::clWindowText;
  }
}

void KikanPanelState::paintSelected(Cell& c) const {
  c.back = backColor_;
  c.font = fontColor_;
}

void KikanPanelState::UpdateColors() {
  for (int i = 0; i < kCells; ++i) {
    Cell& c = cells_[static_cast<std::size_t>(i)];
    // With stno_ above edno_ no slot matches, which is why a Shift extension to the left is
    // painted by paintRange instead.
    const bool inside = stno_ <= i && i <= edno_;
    if (!controlEnabled_) {
      // The fixed silver, not DisabelColor: the stored colour only asks for a repaint.
      c.back = inside ? tcolor::clSilver : tcolor::clBtnFace;
      c.font = tcolor::clGray;
    } else if (inside) {
      paintSelected(c);
    } else {
      paintUnselected(c, i);
    }
  }
}

void KikanPanelState::paintRange(int a, int b) {
  const int lo = std::min(a, b);
  const int hi = std::max(a, b);
  for (int i = 0; i < kCells; ++i) {
    Cell& c = cells_[static_cast<std::size_t>(i)];
    if (lo <= i && i <= hi) {
      paintSelected(c);
    } else {
      paintUnselected(c, i);
    }
  }
}

// The 8 pixels are the borders. Width 242 gives 16 * 14 + 8 = 232; anything under 24 gives 8, with
// cells of no width.
int KikanPanelState::snappedWidth(int width) { return 16 * std::max(0, (width - 8) / 16) + 8; }

void KikanPanelState::layout(int width, int height) {
  const int w = std::max(0, (width - 8) / 16);
  const int h = std::max(0, height - 6);
  // Spare pixels go one each to the leftmost cells: at width 240 the first eight are 15 wide and
  // the rest 14.
  int extra = width - (16 * w + 8);
  int left = 4;
  for (int i = 0; i < kCells; ++i) {
    int cw = w;
    if (extra > 0) {
      ++cw;
      --extra;
    }
    rects_[static_cast<std::size_t>(i)] = QRect(left, 3, cw, h);
    left += cw;
  }
}

int KikanPanelState::cellAt(QPoint p) const {
  for (int i = 0; i < kCells; ++i) {
    if (rects_[static_cast<std::size_t>(i)].contains(p)) return i;
  }
  return -1;
}

void KikanPanelState::mouseDown(int slot, bool leftButton) {
  if (!leftButton || !inCells(slot)) return;
  // A press past the last choosable slot loads the current selection into anchor_ and dragEnd_, so
  // that the release commits it unchanged.
  if (slot > lastMonthSlot_) {
    anchor_ = stno_;
    dragEnd_ = edno_;
    return;
  }
  anchor_ = dragEnd_ = slot;
  dragging_ = true;
  paintRange(slot, slot);
}

void KikanPanelState::mouseMove(QPoint posInAnchorCell, bool hasFocus) {
  if (!hasFocus || !kikanMove_ || !dragging_ || !inCells(anchor_)) return;
  // The position is relative to the anchor cell and may lie outside it. With 14-pixel cells, x =
  // 20 in slot 2 gives 32 + 20 = 52, inside slot 3.
  const QPoint p = rects_[static_cast<std::size_t>(anchor_)].topLeft() + posInAnchorCell;
  const int hit = cellAt(p);
  if (hit >= 0 && cells_[static_cast<std::size_t>(hit)].enabled) dragEnd_ = hit;
  paintRange(anchor_, dragEnd_);
}

bool KikanPanelState::mouseUp(bool leftButton) {
  if (!leftButton) return false;
  dragging_ = false;
  // A drag from slot 6 back to slot 2 is stored as 2 to 6.
  stno_ = std::min(anchor_, dragEnd_);
  edno_ = std::max(anchor_, dragEnd_);
  UpdateColors();
  return true;
}

void KikanPanelState::afterKeyMove() {
  // During a Shift extension to the left Stno may lie after Edno until Shift is released.
  stno_ = anchor_;
  edno_ = dragEnd_;
  paintRange(anchor_, dragEnd_);
}

// With Shift, dragEnd_ alone moves; otherwise both ends collapse onto the moved anchor_.
// keyboardNav_ is set even at the edge, so leaving the panel then still reports a selection.
void KikanPanelState::keyLeft(bool shiftAlone) {
  keyboardNav_ = true;
  if (shiftAlone && kikanMove_) {
    if (dragEnd_ > firstSlot_) {
      --dragEnd_;
      afterKeyMove();
    }
  } else if (anchor_ > firstSlot_) {
    --anchor_;
    dragEnd_ = anchor_;
    afterKeyMove();
  }
}

void KikanPanelState::keyRight(bool shiftAlone) {
  keyboardNav_ = true;
  if (shiftAlone && kikanMove_) {
    if (dragEnd_ < lastMonthSlot_) {
      ++dragEnd_;
      afterKeyMove();
    }
  } else if (anchor_ < lastMonthSlot_) {
    ++anchor_;
    dragEnd_ = anchor_;
    afterKeyMove();
  }
}

void KikanPanelState::shiftReleased() {
  // After Shift+Left from 5 to 3, stno_ 5 and edno_ 3 become 3 and 5. anchor_ and dragEnd_ keep
  // their order, so a further Shift+arrow goes on from slot 3.
  if (stno_ > edno_) std::swap(stno_, edno_);
  UpdateColors();
}

bool KikanPanelState::enterKey() {
  // The caller reports the selection itself, so focusOut must not report it again.
  keyboardNav_ = false;
  return true;
}

void KikanPanelState::focusIn() {
  focused_ = true;
  keyboardNav_ = false;
}

bool KikanPanelState::focusOut() {
  focused_ = false;
  // Copied before the reset; true tells the widget to emit the selection signal for arrow keys not
  // confirmed with Enter.
  const bool fire = keyboardNav_;
  keyboardNav_ = false;
  return fire;
}

std::optional<QString> KikanYearRefusal(int closingDay, TDate start, TDate end, TDate dataStart) {
  // Asks the same SetKikan the selector uses, on a throwaway state, so message and selector cannot
  // disagree about a year.
  KikanPanelState probe(start);
  const auto ymd = [](TDate d) {
    return QStringLiteral("%1/%2/%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(static_cast<int>(d.month()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<int>(d.day()), 2, 10, QLatin1Char('0'));
  };
  switch (probe.SetKikan(closingDay, start, end, dataStart)) {
    case KikanPanelState::LayoutResult::Ok:
      return std::nullopt;
    case KikanPanelState::LayoutResult::InvalidClosingDay:
      return QStringLiteral(
                 "この会計データの締日（%1）が正しくないため、会計期間を選択できません。\r"
                 "他の会計データを選択して下さい。")
          .arg(closingDay);
    case KikanPanelState::LayoutResult::YearNotSupported:
      break;
  }
  // YearNotSupported covers both cases, so the dates decide which message fits.
  if (end < start)
    return QStringLiteral(
               "この会計データの会計期間（%1 ～ %2）は終わりが始まりより前のため、"
               "会計期間を選択できません。\r他の会計データを選択して下さい。")
        .arg(ymd(start), ymd(end));
  return QStringLiteral(
             "この会計データの会計期間（%1 ～ %2）は12か月を超えているため、"
             "会計期間を選択できません。\r他の会計データを選択して下さい。")
      .arg(ymd(start), ymd(end));
}
