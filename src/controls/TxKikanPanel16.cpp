/*
 * Turns mouse, key, focus and enable events into calls on state_, then copies the result to a row
 * of child labels. Handlers that change the selection call applyCells afterwards and emit their
 * signal last, so a receiver reads the finished selection. applyLayout copies the cell rectangles,
 * applyCells the captions, colours and enabled flags; a change of state_ stays invisible until
 * they run. refused_ lies outside state_ and blanks and disables the cells after a rejected year.
 */
#include "controls/TxKikanPanel16.h"

#include "controls/TColorQt.h"

#include <QApplication>
#include <QDate>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// One cell; it only hands its mouse events to the panel. A disabled cell gets none (Qt
// passes them on to the panel itself).
class TxKikanCell : public QLabel {
 public:
  TxKikanCell(TxKikanPanel16* panel, int slot) : QLabel(panel), panel_(panel), slot_(slot) {
    setObjectName(QStringLiteral("No%1").arg(slot + 1));
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    setGeometry(4 + 18 * slot, 4, 18, 18);
  }
  int slot() const { return slot_; }

 protected:
  // These handlers leave the event accepted, so Qt does not pass it on to the panel, whose own
  // mouse handlers would emit the signal a second time.
  void mousePressEvent(QMouseEvent* e) override { panel_->cellPressed(this, e); }
  void mouseMoveEvent(QMouseEvent* e) override { panel_->cellMoved(this, e); }
  void mouseReleaseEvent(QMouseEvent* e) override { panel_->cellReleased(this, e); }
  void mouseDoubleClickEvent(QMouseEvent*) override { panel_->cellDoubleClicked(); }

 private:
  TxKikanPanel16* panel_;
  int slot_;
};

namespace {
TDate today() {
  const QDate d = QDate::currentDate();
  return TDate::fromYmd(d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}
}  // namespace

// The cells must exist before applyLayout and applyCells, which dereference all of them. The
// direct applyLayout is needed because Qt holds back the resize event of a hidden widget until it
// is shown. Width 242 snaps to 232, which gives 14-pixel cells.
TxKikanPanel16::TxKikanPanel16(QWidget* parent) : QFrame(parent), state_(today()) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);  // lowered inner and outer bevel
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  for (int i = 0; i < KikanPanelState::kCells; ++i)
    cells_[static_cast<std::size_t>(i)] = new TxKikanCell(this, i);
  resize(KikanPanelState::snappedWidth(242), 22);
  applyLayout();
  applyCells();
}

QLabel* TxKikanPanel16::cellLabel(int slot) const {
  if (slot < 0 || slot >= KikanPanelState::kCells) return nullptr;
  return cells_[static_cast<std::size_t>(slot)];
}

QSize TxKikanPanel16::sizeHint() const { return QSize(KikanPanelState::snappedWidth(242), 22); }
QSize TxKikanPanel16::minimumSizeHint() const { return QSize(16 + 8, 8); }

bool TxKikanPanel16::SetKikan(int closingDay, TDate start, TDate end, TDate dataStart) {
  if (state_.SetKikan(closingDay, start, end, dataStart) != KikanPanelState::LayoutResult::Ok) {
    QApplication::beep();
    // Set before setEnabled, whose change event already runs applyCells and must find the captions
    // blanked. The direct applyCells covers a panel that was disabled before and gets no such
    // event.
    refused_ = true;
    setEnabled(false);
    applyCells();
    return false;
  }
  if (refused_) {
    refused_ = false;
    setEnabled(true);
  }
  applyLayout();
  applyCells();
  // The cells repaint when control returns to the event loop; no nested event processing
  // here, which would let timers and queued calls of the caller run in the middle of its step.
  return true;
}

void TxKikanPanel16::UpdateColors() {
  state_.UpdateColors();
  applyCells();
}

// Each generated setter passes the value to state_ and then refreshes the labels, since state_
// does not notify the widget.
#define KIKAN_FORWARD(Setter, Type)     \
  void TxKikanPanel16::Setter(Type v) { \
    state_.Setter(v);                   \
    applyCells();                       \
  }
KIKAN_FORWARD(setStno, int)
KIKAN_FORWARD(setEdno, int)
KIKAN_FORWARD(setKikanMove, bool)
KIKAN_FORWARD(setKESSAN, bool)
KIKAN_FORWARD(setKakuteiMode, bool)
KIKAN_FORWARD(setKakuteiMNo, int)
KIKAN_FORWARD(setBackColor, TColor)
KIKAN_FORWARD(setFontColor, TColor)
KIKAN_FORWARD(setDisabelColor, TColor)
KIKAN_FORWARD(setKakuteiBackColor, TColor)
KIKAN_FORWARD(setKakuteiFontColor, TColor)
#undef KIKAN_FORWARD

void TxKikanPanel16::applyLayout() {
  state_.layout(width(), height());
  for (int i = 0; i < KikanPanelState::kCells; ++i) {
    cells_[static_cast<std::size_t>(i)]->setGeometry(state_.cellRect(i));
  }
}

void TxKikanPanel16::applyCells() {
  const QPalette base = palette();
  QPalette own = base;
  own.setColor(QPalette::Window, toQColor(state_.panelColor(), base));
  setPalette(own);
  for (int i = 0; i < KikanPanelState::kCells; ++i) {
    const KikanPanelState::Cell& c = state_.cell(i);
    TxKikanCell* label = cells_[static_cast<std::size_t>(i)];
    const QString caption = refused_ ? QString() : c.caption;
    if (label->text() != caption) label->setText(caption);
    // Disabling the label keeps the mouse off slots that cannot be chosen: Qt then sends the press
    // to the panel, which leaves state_ alone.
    label->setEnabled(c.enabled && !refused_);
    QPalette p = label->palette();
    const QColor back = toQColor(c.back, base);
    const QColor font = toQColor(c.font, base);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(g, QPalette::Window, back);
      p.setColor(g, QPalette::WindowText, font);
    }
    // A cell that cannot be chosen keeps its background but shows its text greyed.
    p.setColor(QPalette::Disabled, QPalette::Window, back);
    // In an enabled panel the palette's disabled text colour marks the cell; in a disabled panel
    // the font colour from state_ applies to the whole row.
    p.setColor(
        QPalette::Disabled, QPalette::WindowText,
        state_.controlEnabled() ? base.color(QPalette::Disabled, QPalette::WindowText) : font);
    label->setPalette(p);
  }
  update();
}

void TxKikanPanel16::cellPressed(TxKikanCell* cell, QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // Focus comes first because state_.mouseMove ignores a drag while the panel lacks it.
    setFocus(Qt::MouseFocusReason);
    state_.mouseDown(cell->slot(), true);
    applyCells();
  }
  emit mouseDown(e->button(), e->modifiers(), cell->mapTo(this, e->position().toPoint()));
}

void TxKikanPanel16::cellMoved(TxKikanCell* cell, QMouseEvent* e) {
  // The pressed cell holds the mouse while the button is down, so positions are relative
  // to it, which is the drag anchor.
  if (cell->slot() != state_.anchor()) return;
  const bool before = state_.dragging();
  state_.mouseMove(e->position().toPoint(), hasFocus());
  if (before) applyCells();
}

void TxKikanPanel16::cellReleased(TxKikanCell* cell, QMouseEvent* e) {
  if (state_.mouseUp(e->button() == Qt::LeftButton)) {
    applyCells();
    emit mouseUp(e->button(), e->modifiers(), cell->mapTo(this, e->position().toPoint()));
  }
}

// For a left double-click Qt sends press, release, double-click, release, so receivers get mouseUp
// both before and after dblClick; the second release commits the same range again.
void TxKikanPanel16::cellDoubleClicked() { emit dblClick(); }

void TxKikanPanel16::mousePressEvent(QMouseEvent* e) {
  emit mouseDown(e->button(), e->modifiers(), e->position().toPoint());
}

void TxKikanPanel16::mouseReleaseEvent(QMouseEvent* e) {
  emit mouseUp(e->button(), e->modifiers(), e->position().toPoint());
}

bool TxKikanPanel16::event(QEvent* e) {
  // Arrow keys belong to the selector, not to focus navigation of the surrounding dialog.
  if (e->type() == QEvent::ShortcutOverride) {
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // matching it against shortcuts.
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        e->accept();
        return true;
      default:
        break;
    }
  }
  return QFrame::event(e);
}

void TxKikanPanel16::keyPressEvent(QKeyEvent* e) {
  // Keys of the numeric pad carry KeypadModifier; without the mask, Shift with such a key would
  // not count as Shift alone.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool shiftAlone = mods == Qt::ShiftModifier;
  switch (e->key()) {
    case Qt::Key_Left:
      state_.keyLeft(shiftAlone);
      applyCells();
      e->accept();
      return;
    case Qt::Key_Right:
      state_.keyRight(shiftAlone);
      applyCells();
      e->accept();
      return;
    case Qt::Key_Up:
      focusPreviousChild();
      e->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // enterKey clears the pending keyboard selection before focusNextChild moves the focus;
      // otherwise focusOutEvent would emit mouseUp again for the same selection.
      state_.enterKey();
      emit mouseUp(Qt::LeftButton, Qt::NoModifier, QPoint());
      focusNextChild();
      e->accept();
      return;
    default:
      QFrame::keyPressEvent(e);
  }
}

void TxKikanPanel16::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Shift) {
    state_.shiftReleased();
    applyCells();
  }
  QFrame::keyReleaseEvent(e);
}

void TxKikanPanel16::focusInEvent(QFocusEvent* e) {
  state_.focusIn();
  applyCells();
  QFrame::focusInEvent(e);
  update();  // the focus frame
}

void TxKikanPanel16::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  // The cells cover the inside; with the keys here the bevel itself turns into the focus
  // frame, so that one sees where the arrow keys go.
  if (!hasFocus()) return;
  QPainter p(this);
  QPen pen(palette().color(QPalette::Highlight));
  pen.setWidth(2);
  p.setPen(pen);
  p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void TxKikanPanel16::focusOutEvent(QFocusEvent* e) {
  // The flag is read first but the signal goes out last, when the labels and the base class have
  // handled the loss of focus.
  const bool fire = state_.focusOut();
  applyCells();
  QFrame::focusOutEvent(e);
  update();
  if (fire) emit mouseUp(Qt::LeftButton, Qt::NoModifier, QPoint());
}

void TxKikanPanel16::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // A width of 250 snaps to 248, that is 15 pixels for each of the 16 cells plus 8 for the
  // borders. resize can re-enter this handler, and snapping_ stops a second correction there.
  const int snapped = KikanPanelState::snappedWidth(width());
  if (snapped != width() && !snapping_) {
    snapping_ = true;
    resize(snapped, height());
    snapping_ = false;
  }
  applyLayout();
}

void TxKikanPanel16::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    // isEnabled also reflects disabled ancestors, so the cells turn grey when a surrounding dialog
    // is disabled too.
    state_.setControlEnabled(isEnabled());
    applyCells();
  }
  QFrame::changeEvent(e);
}
