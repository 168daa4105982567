#include "controls/QtUserPrompt.h"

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

PromptResult QtUserPrompt::show(const PromptRequest& request) {
  const QString title = request.title.isEmpty() ? applicationTitle() : request.title;
  const QString text = toDisplayLineBreaks(request.text);
  if (auto answer = DialogAnswers::take(title, text)) return static_cast<PromptResult>(*answer);
  // After a stop signal nobody may be there to click: the close path goes on without
  // waiting, and the text goes to standard error with the refusing answer.
  if (platform::stopRequested()) {
    StderrPrompt unattended;
    return unattended.show(request);
  }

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
