/*
 * Builds a fixed-size box from a request record and returns the code of whatever ended it.
 * showMemoMessage asks DialogAnswers first and creates no window when an answer is queued.
 * Otherwise the constructor stacks the children downwards, showEvent places the finished box as it
 * appears, and the buttons and reject() end exec() through done().
 */
#include "controls/TMessageBox.h"

#include "controls/TColorQt.h"
#include "controls/logic/DialogAnswers.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {
constexpr int kClientWidth = 469;
constexpr int kMargin = 12;
constexpr int kHeadlineWidth = 445;
constexpr int kHeadlineHeight = 49;
constexpr int kMemoHeight = 160;
constexpr int kAgreeHeight = 24;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
}  // namespace

TMessageBox::TMessageBox(const TMessageInfoRec& request, QWidget* owner)
    : QDialog(nullptr), request_(request), owner_(owner) {
  setObjectName(QStringLiteral("TMessageBox"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(request_.Caption);

  // y is the top of the next part, and the box height comes out of it at the end. With memo and
  // check box it runs 12, 67, 233, 263 and 267 for the buttons, giving a height of 304; with
  // neither the height is 108.
  int y = kMargin;
  headline_ = new QLabel(this);
  headline_->setObjectName(QStringLiteral("Headline"));
  headline_->setWordWrap(true);
  headline_->setTextFormat(Qt::PlainText);
  headline_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  headline_->setText(toDisplayLineBreaks(request_.Headline));
  QPalette hp = headline_->palette();
  hp.setColor(QPalette::WindowText, toQColor(request_.HeadlineColor, palette()));
  headline_->setPalette(hp);
  headline_->setGeometry(kMargin, y, kHeadlineWidth, kHeadlineHeight);
  y += kHeadlineHeight + 6;

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("Memo"));
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->setPlainText(request_.Lines.join(QLatin1Char('\n')));
  memo_->setGeometry(kMargin, y, kHeadlineWidth, kMemoHeight);
  if (request_.Lines.isEmpty()) {
    memo_->hide();  // the form shrinks by the memo's height
  } else {
    y += kMemoHeight + 6;
  }

  const bool withAgree = request_.Kind == mkOkCancelMustAgree || request_.Kind == mkOkCancelAgree;
  // Created for every kind, so agree_ is set even where no agreement is asked; there it stays
  // hidden and takes no height.
  agree_ = new QCheckBox(QStringLiteral("同意する。"), this);
  agree_->setObjectName(QStringLiteral("AgreeCheck"));
  if (withAgree) {
    agree_->setText(request_.AgreeCaption.isEmpty() ? QStringLiteral("同意する")
                                                    : request_.AgreeCaption);
    agree_->setChecked(false);
    agree_->setGeometry(kMargin, y, kHeadlineWidth, kAgreeHeight);
    y += kAgreeHeight + 6;
  } else {
    agree_->hide();
  }

  y += 4;
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OkButton"));
  connect(ok_, &QPushButton::clicked, this, [this] { done(mrOk); });
  if (request_.Kind == mkOkOnly) {
    ok_->setGeometry((kClientWidth - kButtonWidth) / 2, y, kButtonWidth, kButtonHeight);
  } else {
    // 469 / 2 is 234, so OK spans 154 to 229 and the second button starts at 239, leaving a gap of
    // 10.
    ok_->setGeometry(kClientWidth / 2 - 5 - kButtonWidth, y, kButtonWidth, kButtonHeight);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    cancel_->setGeometry(kClientWidth / 2 + 5, y, kButtonWidth, kButtonHeight);
    connect(cancel_, &QPushButton::clicked, this, [this] { done(mrCancel); });
  }
  if (request_.Kind == mkOkCancelMustAgree) {
    // toggled is emitted only on a change, so OK has to start disabled to match the unticked box;
    // after that it follows each tick and untick.
    ok_->setEnabled(false);
    connect(agree_, &QCheckBox::toggled, ok_, &QPushButton::setEnabled);
  }
  y += kButtonHeight + kMargin;
  setFixedSize(kClientWidth, y);
}

void TMessageBox::place() {
  QRect area;
  switch (request_.Position) {
    case poOwnerFormCenter:
      // owner_ is a QPointer: an owner destroyed in the meantime reads as null, area stays empty
      // and the screen is used below.
      if (owner_) area = owner_->window()->frameGeometry();
      break;
    case poMainFormCenter:
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // The first visible top-level other than this box stands in for the main form.
        if (w != this && w->isVisible() && !w->inherits("QDialog")) {
          area = w->frameGeometry();
          break;
        }
      }
      break;
    case poScreenCenter:
    case poDesktopCenter:
      break;
    default:
      return;  // the window system's placement
  }
  if (area.isEmpty()) {
    if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
  }
  const QSize size = frameGeometry().size();
  move(area.x() + (area.width() - size.width()) / 2,
       area.y() + (area.height() - size.height()) / 2);
}

// Focus starts on the cancel button where there is one, so pressing Enter straight away cancels
// instead of confirming.
void TMessageBox::showEvent(QShowEvent* e) {
  place();
  QDialog::showEvent(e);
  (cancel_ ? cancel_ : ok_)->setFocus(Qt::OtherFocusReason);
}

// QDialog's own reject() would return 0. A box with a single OK also reports mrCancel when it is
// closed this way.
void TMessageBox::reject() { done(mrCancel); }

int showMemoMessage(const TMessageInfoRec& request, QWidget* owner) {
  // A queued answer is looked up by caption and this text: headline "A" with lines "B" and "C"
  // gives A, B and C separated by line breaks. The headline goes in as stored, without
  // toDisplayLineBreaks.
  QString text = request.Headline;
  if (!request.Lines.isEmpty()) text += QLatin1Char('\n') + request.Lines.join(QLatin1Char('\n'));
  if (auto answer = DialogAnswers::take(request.Caption, text)) return *answer;
  TMessageBox box(request, owner);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec();
}
