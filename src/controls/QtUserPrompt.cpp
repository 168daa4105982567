#include "controls/QtUserPrompt.h"

#include "controls/TMessageBox2.h"
#include "controls/logic/DialogAnswers.h"
#include "controls/logic/MessageRecords.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/StopSignals.h"

namespace {
QString g_applicationTitle;

QMessageBox::Icon iconOf(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Error:
      return QMessageBox::Critical;
    case PromptIcon::Warning:
      return QMessageBox::Warning;
    case PromptIcon::Information:
      return QMessageBox::Information;
    case PromptIcon::Question:
      return QMessageBox::Question;
    case PromptIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

struct ButtonSpec {
  QMessageBox::StandardButton button;
  PromptResult result;
  const char16_t* caption;
};

std::vector<ButtonSpec> buttonsOf(PromptButtons b) {
  const ButtonSpec ok{QMessageBox::Ok, PromptResult::Ok, u"OK"};
  const ButtonSpec cancel{QMessageBox::Cancel, PromptResult::Cancel, u"キャンセル"};
  const ButtonSpec yes{QMessageBox::Yes, PromptResult::Yes, u"はい(&Y)"};
  const ButtonSpec no{QMessageBox::No, PromptResult::No, u"いいえ(&N)"};
  switch (b) {
    case PromptButtons::Ok:
      return {ok};
    case PromptButtons::OkCancel:
      return {ok, cancel};
    case PromptButtons::YesNo:
      return {yes, no};
    case PromptButtons::YesNoCancel:
      return {yes, no, cancel};
  }
  return {ok};
}
}  // namespace

void setApplicationTitle(const QString& title) { g_applicationTitle = title; }

QString applicationTitle() {
  return g_applicationTitle.isEmpty() ? QCoreApplication::applicationName() : g_applicationTitle;
}

void closeModalWindows(const QWidget* keep) {
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == keep) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(QDialog::Rejected);
    } else {
      modal->close();
    }
    if (QApplication::activeModalWidget() == modal) break;  // refused to go
  }
}

namespace {

// A message with its detail in the framework's line box: the message on the first line, the
// detail lines under it (up to the box's ten lines; the last one takes what is left).
PromptResult showLineBox(const QString& title, const PromptRequest& request) {
  std::uint8_t kind = mk2Information;
  switch (request.icon) {
    case PromptIcon::Error:
      kind = mk2Error;
      break;
    case PromptIcon::Warning:
      kind = mk2Warning;
      break;
    case PromptIcon::Question:
      kind = mk2Confirmation;
      break;
    default:
      break;
  }
  TMessage2InfoRec box;
  prepareLineMessage(kind, box);
  box.Caption = title;
  switch (request.buttons) {
    case PromptButtons::Ok:
      box.Buttons = mb2Ok;
      break;
    case PromptButtons::OkCancel:
      box.Buttons = mb2Ok | mb2Cancel;
      break;
    case PromptButtons::YesNo:
      box.Buttons = mb2Yes | mb2No;
      break;
    case PromptButtons::YesNoCancel:
      box.Buttons = mb2Yes | mb2No | mb2Cancel;
      break;
  }
  QStringList lines = toDisplayLineBreaks(request.detail).split(QLatin1Char('\n'));
  lines.prepend(toDisplayLineBreaks(request.text));
  while (lines.size() > kMessage2Lines) {
    lines[kMessage2Lines - 1] += QLatin1Char(' ') + lines.takeAt(kMessage2Lines);
  }
  for (qsizetype i = 0; i < lines.size(); ++i)
    box.Lines[static_cast<std::size_t>(i)].Text = lines[i];
  const int result = showLineMessage(box);
  switch (result) {
    case 1:
      return PromptResult::Ok;
    case 6:
      return PromptResult::Yes;
    case 7:
      return PromptResult::No;
    default:
      break;
  }
  // Escape or the window's close: the refusing answer.
  if (request.buttons == PromptButtons::Ok) return PromptResult::Ok;
  if (request.buttons == PromptButtons::YesNo) return PromptResult::No;
  return PromptResult::Cancel;
}

}  // namespace

PromptResult QtUserPrompt::show(const PromptRequest& request) {
  const QString title = request.title.isEmpty() ? applicationTitle() : request.title;
  QString text = toDisplayLineBreaks(request.text);
  if (!request.detail.isEmpty()) text += QLatin1Char('\n') + toDisplayLineBreaks(request.detail);
  if (auto answer = DialogAnswers::take(title, text)) return static_cast<PromptResult>(*answer);
  // After a stop signal nobody may be there to click: the close path goes on without
  // waiting, and the text goes to standard error with the refusing answer.
  if (platform::stopRequested()) {
    StderrPrompt unattended;
    return unattended.show(request);
  }
  if (!request.detail.isEmpty()) return showLineBox(title, request);

  // No parent: the window that asks may be disabled by a progress window just then.
  QMessageBox box(iconOf(request.icon), title, text);
  box.setObjectName(QStringLiteral("QtUserPromptBox"));
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  const std::vector<ButtonSpec> specs = buttonsOf(request.buttons);
  QAbstractButton* defaultButton = nullptr;
  QAbstractButton* escapeButton = nullptr;
  PromptResult escapeResult = PromptResult::Cancel;
  for (const ButtonSpec& s : specs) {
    QPushButton* b = box.addButton(s.button);
    b->setText(QString::fromUtf16(s.caption));
    if (s.result == request.defaultButton ||
        (!defaultButton && request.defaultButton == PromptResult::None)) {
      defaultButton = b;
    }
    // Escape gives the refusing answer: Cancel when there is one, else No, else OK.
    if (s.result == PromptResult::Cancel || (s.result == PromptResult::No && !escapeButton) ||
        (specs.size() == 1)) {
      escapeButton = b;
      escapeResult = s.result;
    }
  }
  if (defaultButton) box.setDefaultButton(static_cast<QPushButton*>(defaultButton));
  if (escapeButton) box.setEscapeButton(escapeButton);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const ButtonSpec& s : specs) {
    if (clicked && box.standardButton(clicked) == s.button) return s.result;
  }
  // Closed without a button (should not happen with an escape button): the refusing answer.
  return escapeResult;
}

void QtUserPrompt::requestTerminate() {
  terminateRequested_ = true;
  if (terminate_) {
    terminate_();
    return;
  }
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}
