#pragma once
// The memo box: a headline, a scrollable read-only list of lines, OK and Cancel (or a single
// OK) and an optional agreement check box that may have to be ticked before OK.
//
// Child object names: "Headline", "Memo", "AgreeCheck", "OkButton", "CancelButton".
#include "controls/logic/MessageRecords.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TMessageBox : public QDialog {
  Q_OBJECT

 public:
  // `owner` only places the box (centred on its window by default); the box is a window of
  // its own, since the owner may be disabled by a progress window at the time.
  explicit TMessageBox(const TMessageInfoRec& request, QWidget* owner = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;  // Escape and the title-bar close: cancel (2)

 private:
  void place();

  TMessageInfoRec request_;
  QPointer<QWidget> owner_;
  QLabel* headline_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QCheckBox* agree_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Shows a memo message modally over `owner` (used for the owner-centred position) and
// returns the modal result. A queued test answer (DialogAnswers) is returned without showing.
int showMemoMessage(const TMessageInfoRec& request, QWidget* owner = nullptr);
