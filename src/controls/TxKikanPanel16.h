#pragma once
// The period selector: one fiscal year as a row of sixteen cells (twelve months, three
// adjustment periods, the closing period) from which the user picks one cell or a range
// with the mouse or the arrow keys. The rules live in KikanPanelState; this widget turns
// Qt events into its calls and paints its cells. Cells are child labels named "No1" to
// "No16" (slot + 1).
// moc of Qt 6.4 cannot parse <compare>, which the date type pulls in; moc needs none of it.
#ifndef Q_MOC_RUN
#include "controls/logic/KikanPanelState.h"
#endif

#include <QFrame>
#include <QLabel>
#include <array>

class TxKikanCell;

class TxKikanPanel16 : public QFrame {
  Q_OBJECT

 public:
  explicit TxKikanPanel16(QWidget* parent = nullptr);

  // Lays out a fiscal year. Refuses (with a beep) a closing day other than 1-28/99 or a year
  // longer than twelve accounting months and returns false: the values stay those of the
  // previous layout, but the cells go blank and the panel is disabled until a year is laid
  // out, so that nobody picks a period of the previous data set for this one
  // (KikanYearRefusal says why, in words).
  bool SetKikan(int closingDay, TDate start, TDate end, TDate dataStart);
  // False after a refused SetKikan.
  bool laidOut() const { return !refused_; }
  void UpdateColors();

  int Stno() const { return state_.Stno(); }
  void setStno(int v);
  int Edno() const { return state_.Edno(); }
  void setEdno(int v);
  int LastNo() const { return state_.LastNo(); }
  int StMonthNo() const { return state_.StMonthNo(); }
  int EdMonthNo() const { return state_.EdMonthNo(); }
  bool KikanMove() const { return state_.KikanMove(); }
  void setKikanMove(bool v);
  bool KESSAN() const { return state_.KESSAN(); }
  void setKESSAN(bool v);
  bool KakuteiMode() const { return state_.KakuteiMode(); }
  void setKakuteiMode(bool v);
  int KakuteiMNo() const { return state_.KakuteiMNo(); }
  void setKakuteiMNo(int v);
  TColor BackColor() const { return state_.BackColor(); }
  void setBackColor(TColor c);
  TColor FontColor() const { return state_.FontColor(); }
  void setFontColor(TColor c);
  TColor DisabelColor() const { return state_.DisabelColor(); }
  void setDisabelColor(TColor c);
  TColor KakuteiBackColor() const { return state_.KakuteiBackColor(); }
  void setKakuteiBackColor(TColor c);
  TColor KakuteiFontColor() const { return state_.KakuteiFontColor(); }
  void setKakuteiFontColor(TColor c);
  bool KBDMOUSE() const { return state_.KBDMOUSE(); }
  void setKBDMOUSE(bool v) { state_.setKBDMOUSE(v); }

  const KikanPanelState& state() const { return state_; }
  QLabel* cellLabel(int slot) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // OnMouseDown: any button on a cell or on the panel.
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
  // OnMouseUp: after every mouse selection, and after a keyboard selection (Enter, or when
  // the focus leaves after arrow keys) with the left button and no position.
  void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
  // OnDblClick: a double-click on a cell.
  void dblClick();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  friend class TxKikanCell;
  void cellPressed(TxKikanCell* cell, QMouseEvent* e);
  void cellMoved(TxKikanCell* cell, QMouseEvent* e);
  void cellReleased(TxKikanCell* cell, QMouseEvent* e);
  void cellDoubleClicked();
  void applyLayout();
  void applyCells();
  void firePendingMouseUp();

  KikanPanelState state_;
  std::array<TxKikanCell*, KikanPanelState::kCells> cells_{};
  bool snapping_ = false;
  bool refused_ = false;
};
