#pragma once
// Everything the sixteen-cell period selector decides, without a pixel: the layout of a
// fiscal year into cells (captions, the cell-to-month map, which cells can be chosen), the
// selected range with the setters' rules, the colours of each cell, and the mouse and
// keyboard state machine. The widget only turns events into calls and paints the result.
#include "controls/logic/TColor.h"
#include "platform/Date.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <optional>

class KikanPanelState {
 public:
  static constexpr int kCells = 16;
  static constexpr int kClosingMonthNo = 15;

  struct Cell {
    QString caption;
    bool enabled = true;
    int monthNo = -1;  // cell-to-month map: own slot, 15 for the closing cell, -1 beyond it
    TColor back = tcolor::clBtnFace;
    TColor font = tcolor::clWindowText;
  };

  enum class LayoutResult { Ok, InvalidClosingDay, YearNotSupported };

  // Lays out the calendar year of `today` (1 January to 31 December, month-end closing).
  explicit KikanPanelState(TDate today);

  // Lays the year out. Refuses, and keeps the previous layout, when the closing day is not
  // 1-28 or 99, or when the year end does not fall within twelve accounting months of the
  // start (the sixteen cells cannot show a longer year, or one that ends before it starts).
  LayoutResult SetKikan(int closingDay, TDate start, TDate end, TDate dataStart);

  int Stno() const { return stno_; }
  void setStno(int v);
  int Edno() const { return edno_; }
  void setEdno(int v);  // never above LastNo
  int LastNo() const { return lastNo_; }
  int StMonthNo() const { return monthNoAt(stno_); }
  int EdMonthNo() const { return monthNoAt(edno_); }
  bool KikanMove() const { return kikanMove_; }
  void setKikanMove(bool v);
  bool KESSAN() const { return kessan_; }
  void setKESSAN(bool v);
  bool KakuteiMode() const { return kakuteiMode_; }
  void setKakuteiMode(bool v);
  int KakuteiMNo() const { return kakuteiMNo_; }
  void setKakuteiMNo(int v);
  TColor BackColor() const { return backColor_; }
  void setBackColor(TColor c);
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor c);
  TColor DisabelColor() const { return disabelColor_; }
  void setDisabelColor(TColor c);
  TColor KakuteiBackColor() const { return kakuteiBackColor_; }
  void setKakuteiBackColor(TColor c);
  TColor KakuteiFontColor() const { return kakuteiFontColor_; }
  void setKakuteiFontColor(TColor c);
  bool KBDMOUSE() const { return kbdMouse_; }
  void setKBDMOUSE(bool v) { kbdMouse_ = v; }

  bool controlEnabled() const { return controlEnabled_; }
  void setControlEnabled(bool v);

  const Cell& cell(int slot) const { return cells_.at(static_cast<std::size_t>(slot)); }
  int closingDay() const { return closingDay_; }
  TDate fiscalYearStart() const { return start_; }
  TDate fiscalYearEnd() const { return end_; }
  TDate dataStart() const { return dataStart_; }
  int firstSelectableSlot() const { return firstSlot_; }
  int lastMonthSlot() const { return lastMonthSlot_; }
  int anchor() const { return anchor_; }
  int dragEnd() const { return dragEnd_; }
  bool dragging() const { return dragging_; }
  bool keyboardNavigation() const { return keyboardNav_; }
  bool focused() const { return focused_; }
  // Background of the control itself: grey while it has the focus.
  TColor panelColor() const { return focused_ ? tcolor::clGray : tcolor::clBtnFace; }

  // Paints every cell from Stno/Edno and the confirmed months.
  void UpdateColors();

  // Geometry. A control width is snapped to 16 cells plus the 4-pixel margins.
  static int snappedWidth(int width);
  void layout(int width, int height);
  QRect cellRect(int slot) const { return rects_.at(static_cast<std::size_t>(slot)); }
  // First cell whose rectangle holds the point (control coordinates), or -1.
  int cellAt(QPoint controlPos) const;

  // Mouse on a cell (cells that are disabled never get here). Returns nothing: the control
  // fires its own mouse-down event for every button afterwards.
  void mouseDown(int slot, bool leftButton);
  // Movement while the button is held, as a point relative to the anchor cell.
  void mouseMove(QPoint posInAnchorCell, bool hasFocus);
  // True when the control's mouse-up event is to fire.
  bool mouseUp(bool leftButton);

  // Arrow keys; `shiftAlone` is Shift without other modifiers.
  void keyLeft(bool shiftAlone);
  void keyRight(bool shiftAlone);
  void shiftReleased();
  // Enter: the control's mouse-up event fires (always true, kept for symmetry).
  bool enterKey();
  void focusIn();
  // True when a keyboard selection is pending and the mouse-up event must fire.
  bool focusOut();

 private:
  int monthNoAt(int slot) const;
  void paintRange(int a, int b);
  void paintUnselected(Cell& c, int slot) const;
  void paintSelected(Cell& c) const;
  void afterKeyMove();

  std::array<Cell, kCells> cells_{};
  std::array<QRect, kCells> rects_{};
  int stno_ = 0;
  int edno_ = 0;
  int lastNo_ = 15;
  int firstSlot_ = 0;
  int lastMonthSlot_ = 15;
  int anchor_ = 0;
  int dragEnd_ = 0;
  bool dragging_ = false;
  bool keyboardNav_ = false;
  bool focused_ = false;
  bool controlEnabled_ = true;
  int closingDay_ = 99;
  TDate start_;
  TDate end_;
  TDate dataStart_;
  bool kikanMove_ = true;
  bool kessan_ = true;
  bool kakuteiMode_ = false;
  int kakuteiMNo_ = 0;
  bool kbdMouse_ = false;
  TColor backColor_ = tcolor::clNavy;
  TColor fontColor_ = tcolor::clWhite;
  TColor disabelColor_ = tcolor::clSilver;
  TColor kakuteiBackColor_ = 4227327;
  TColor kakuteiFontColor_ = tcolor::clWhite;
};

// Why a fiscal year cannot be laid out in the sixteen cells, in words for the person who
// chose the data set; nullopt when it can. The wizard asks this before it takes a data set
// over, so that a refused year never leaves the previous data set's layout in place.
std::optional<QString> KikanYearRefusal(int closingDay, TDate start, TDate end, TDate dataStart);
