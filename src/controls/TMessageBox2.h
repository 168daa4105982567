#pragma once
// The line-based message box: up to ten coloured lines (some of them links), an icon by
// kind, up to three buttons and an optional agreement check box. Ctrl+C copies the caption
// and the lines as plain text.
//
// Child object names: "Icon", "Label1" to "Label10", "ButtonPanel", "Button1" to "Button3",
// "AgreePanel", "AgreeCheck".
#include "controls/logic/MessageRecords.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

class TMessageBox2 : public QDialog {
  Q_OBJECT

 public:
  explicit TMessageBox2(const TMessage2InfoRec& request, QWidget* parent = nullptr);

  // The check box state (1 ticked) as it stands; the request's value when there is no box.
  std::uint8_t agreed() const;
  QPushButton* button(int index) const;  // 0-2, nullptr when not used
  QString clipboardText() const { return lineBoxClipboardText(request_); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;  // Escape: cancel (2)

 private:
  void linkClicked(int line);
  void updateFirstButton();
  int scaled(int px) const;

  TMessage2InfoRec request_;
  std::array<QLabel*, kMessage2Lines> labels_{};
  std::array<QPushButton*, 3> buttons_{};
  QCheckBox* agree_ = nullptr;
};

// Shows a line message modally and copies the agreement state into the request; returns
// the modal result. A queued test answer (DialogAnswers) is returned without showing.
int showLineMessage(TMessage2InfoRec& request);

// A message line and a detail line in an information box with OK.
int showTwoPartMessage(const QString& message, const QString& detail);
