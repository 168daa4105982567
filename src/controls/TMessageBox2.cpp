/*
 * Shows a request of short text lines as a top-most box sized to its content, and reports the
 * chosen button and the agreement state. The constructor does the whole layout on a private copy
 * of the request, so the caller's record stays unchanged while the box is open. Buttons and
 * reject() end it through done(), whereas a link click or a copy leaves it open. showLineMessage
 * wraps this with the DialogAnswers lookup before and the write-back of the agreement after;
 * showTwoPartMessage only fills a request for it.
 */
#include "controls/TMessageBox2.h"

#include "controls/TColorQt.h"
#include "controls/logic/DialogAnswers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

namespace {
// Sizes are in pixels at 96 dpi. kMargin is used as it stands; the others pass through scaled().
constexpr int kMargin = 12;
constexpr int kIconSize = 41;
constexpr int kLineStep = 24;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonPanelHeight = 41;
constexpr int kAgreePanelHeight = 28;

QStyle::StandardPixmap iconOf(std::uint8_t kind) {
  switch (kind) {
    case mk2Error:
      return QStyle::SP_MessageBoxCritical;
    case mk2Information:
      return QStyle::SP_MessageBoxInformation;
    case mk2Confirmation:
      return QStyle::SP_MessageBoxQuestion;
    // Any kind without a case of its own gets the warning icon.
    default:
      return QStyle::SP_MessageBoxWarning;
  }
}

// A label that reports a left click (the link lines).
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release must happen inside the label, so dragging off it abandons the click. onClick is
    // empty for lines without a link, and calling an empty std::function would throw.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
      onClick();
    QLabel::mouseReleaseEvent(e);
  }
};

void setTextColor(QLabel* label, const QColor& c) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, c);
  label->setPalette(p);
}
}  // namespace

// Integer arithmetic, rounded down: at 120 dpi a line step of 24 becomes 30 and an icon of 41
// becomes 51.
int TMessageBox2::scaled(int px) const { return px * logicalDpiY() / 96; }

TMessageBox2::TMessageBox2(const TMessage2InfoRec& request, QWidget* parent)
    : QDialog(parent), request_(request) {
  setObjectName(QStringLiteral("TMessageBox2"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                 Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Set before the labels exist, because they inherit this font and adjustSize() measures their
  // text with it.
  setFont(QApplication::font("QMessageBox"));
  setWindowTitle(request_.Caption);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("Icon"));
  const int iconSize = scaled(kIconSize);
  icon->setPixmap(
      style()->standardIcon(iconOf(request_.Kind), nullptr, this).pixmap(iconSize, iconSize));
  icon->setGeometry(kMargin, kMargin, iconSize, iconSize);

  const int labelLeft = kMargin + iconSize + kMargin;
  int widest = 0;
  for (int i = 0; i < kMessage2Lines; ++i) {
    const TMessage2CaptionRec& line = request_.Lines[static_cast<std::size_t>(i)];
    auto* label = new ClickLabel(this);
    label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    label->setTextFormat(Qt::PlainText);
    // A line is one line of text; a break the caller left at its end is not shown.
    QString text = toDisplayLineBreaks(line.Text);
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    label->setText(text);
    if (line.Link.isEmpty()) {
      setTextColor(label, toQColor(line.Color, palette()));
    } else {
      QFont f = label->font();
      f.setUnderline(true);
      label->setFont(f);
      label->setCursor(Qt::PointingHandCursor);
      setTextColor(label, Qt::blue);
      // i is captured by value, so each link keeps its own line index after the loop has moved on.
      label->onClick = [this, i] { linkClicked(i); };
    }
    label->adjustSize();
    label->move(labelLeft, kMargin + scaled(kLineStep) * i);
    // QRect::right() is the last pixel inside the label, hence the + 1. The widest label decides
    // the client width once it reaches beyond scaled(500).
    widest = std::max(widest, label->geometry().right() + 1);
    labels_[static_cast<std::size_t>(i)] = label;
  }

  const int clientWidth = std::max(scaled(500), widest) + scaled(30);
  const int last = lastNonEmptyLine(request_);
  // The content is at least as tall as the icon. At 96 dpi one line needs only 36, so the icon's
  // 53 wins and the buttons start at 65; with three lines the text reaches 84 and they start at
  // 96.
  int contentBottom = kMargin + iconSize;
  if (last >= 0) contentBottom = std::max(contentBottom, kMargin + scaled(kLineStep) * (last + 1));
  contentBottom += kMargin;
  // Only the empty lines at the end are hidden; one between two texts keeps its row.
  for (int i = last + 1; i < kMessage2Lines; ++i) labels_[static_cast<std::size_t>(i)]->hide();

  auto* buttonPanel = new QWidget(this);
  buttonPanel->setObjectName(QStringLiteral("ButtonPanel"));
  const int panelHeight = scaled(kButtonPanelHeight);
  buttonPanel->setGeometry(0, contentBottom, clientWidth, panelHeight);
  const std::vector<LineBoxButton> chosen = lineBoxButtons(request_.Buttons);
  const int bw = scaled(kButtonWidth);
  const int bh = scaled(kButtonHeight);
  const std::vector<int> lefts =
      lineBoxButtonLefts(clientWidth / 2, bw, static_cast<int>(chosen.size()), scaled(10));
  // buttons_ has three slots, so chosen may hold at most three entries, and lefts must supply a
  // position for each.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    auto* b = new QPushButton(chosen[i].caption, buttonPanel);
    b->setObjectName(QStringLiteral("Button%1").arg(i + 1));
    b->setGeometry(lefts[i], (panelHeight - bh) / 2, bw, bh);
    // Copied out for the lambda, since chosen is gone when the constructor returns.
    const int result = chosen[i].result;
    connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    buttons_[i] = b;
  }
  if (buttons_[0]) {
    buttons_[0]->setDefault(true);
    buttons_[0]->setFocus();
  }

  int clientHeight = contentBottom + panelHeight;
  // A caption of nothing but spaces counts as none: no check box is made, and the first button
  // then stays enabled even in mode 1.
  if (request_.AgreeMode != 0 && !request_.AgreeCaption.trimmed().isEmpty()) {
    auto* agreePanel = new QWidget(this);
    agreePanel->setObjectName(QStringLiteral("AgreePanel"));
    const int h = scaled(kAgreePanelHeight);
    agreePanel->setGeometry(0, clientHeight, clientWidth, h);
    agree_ = new QCheckBox(request_.AgreeCaption, agreePanel);
    agree_->setObjectName(QStringLiteral("AgreeCheck"));
    agree_->setChecked(request_.Agreed != 0);
    agree_->adjustSize();
    agree_->move(labelLeft, (h - agree_->height()) / 2);
    connect(agree_, &QCheckBox::toggled, this, [this] { updateFirstButton(); });
    // The initial tick was set before the signal was connected, so the first button has to be
    // brought into line once by hand.
    updateFirstButton();
    clientHeight += h;
  }
  setFixedSize(clientWidth, clientHeight);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    move(s.x() + (s.width() - clientWidth) / 2, s.y() + (s.height() - clientHeight) / 2);
  }
}

std::uint8_t TMessageBox2::agreed() const {
  // Without a check box this hands back the incoming value, so the write-back in showLineMessage
  // changes nothing.
  if (!agree_) return request_.Agreed;
  return agree_->isChecked() ? 1 : 0;
}

QPushButton* TMessageBox2::button(int index) const {
  // Checked before the cast, which would turn a negative index into a huge one.
  if (index < 0 || index >= 3) return nullptr;
  return buttons_[static_cast<std::size_t>(index)];
}

void TMessageBox2::updateFirstButton() {
  // Only mode 1 ties the first button to the tick; in other non-zero modes the check box is shown
  // but blocks nothing.
  if (request_.AgreeMode == 1 && agree_ && buttons_[0])
    buttons_[0]->setEnabled(agree_->isChecked());
}

void TMessageBox2::linkClicked(int line) {
  const TMessage2CaptionRec& rec = request_.Lines[static_cast<std::size_t>(line)];
  // fromUserInput also accepts a link written without a scheme, such as a bare host name.
  QDesktopServices::openUrl(QUrl::fromUserInput(rec.Link));
  setTextColor(labels_[static_cast<std::size_t>(line)], QColor(0x80, 0x00, 0x80));
}

void TMessageBox2::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    QGuiApplication::clipboard()->setText(clipboardText());
    e->accept();
    return;
  }
  // Other keys must reach QDialog, which turns Escape into reject() and Enter into a click on the
  // default button.
  QDialog::keyPressEvent(e);
}

void TMessageBox2::reject() { done(mrCancel); }

int showLineMessage(TMessage2InfoRec& request) {
  QStringList lines;
  for (const TMessage2CaptionRec& l : request.Lines) lines << l.Text;
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  // Empty lines at the end are dropped first, so a queued answer is matched against the text
  // without trailing breaks. Returning here leaves request.Agreed as it came in.
  if (auto answer = DialogAnswers::take(request.Caption, lines.join(QLatin1Char('\n'))))
    return *answer;

  // No parent: the window that would own it may be disabled by a progress window.
  TMessageBox2 box(request);
  box.setWindowModality(Qt::ApplicationModal);
  const int result = box.exec();
  // Copied back whichever way the box ended, cancelling included; callers must look at the result
  // before acting on the tick.
  request.Agreed = box.agreed();
  return result;
}

int showTwoPartMessage(const QString& message, const QString& detail) {
  TMessage2InfoRec request;
  // With an empty detail, the text looked up in DialogAnswers is the message alone.
  prepareLineMessage(mk2Information, request);
  request.Lines[0].Text = message;
  request.Lines[1].Text = detail;
  return showLineMessage(request);
}
