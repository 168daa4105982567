#pragma once
// The logon dialog "ログイン": operator code and password, stand-alone or client of a data
// server, and the data server settings. OK runs the widget-free logon (TLogon); the dialog
// ends with Accepted only when the operator is logged on. The password field is masked and
// emptied after every attempt; the password is never kept by this dialog.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TAppIniCreateBox;

class TLogonBox : public QDialog {
  Q_OBJECT

 public:
  explicit TLogonBox(QWidget* parent = nullptr);
  ~TLogonBox() override;

  // True once the dialog was built completely (the logon is shown only then).
  bool ready() const { return ready_; }

  QLineEdit* codeEdit() const { return code_; }
  QLineEdit* passwordEdit() const { return password_; }
  QRadioButton* standAloneButton() const { return standAlone_; }
  QRadioButton* clientButton() const { return client_; }
  QPushButton* serverButton() const { return server_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  TAppIniCreateBox* settingsBox() const { return settings_; }

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void kindChosen();
  void okClicked();

  bool ready_ = false;
  QLabel* line1_ = nullptr;
  QLabel* line2_ = nullptr;
  QLineEdit* code_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* group_ = nullptr;
  QRadioButton* standAlone_ = nullptr;
  QRadioButton* client_ = nullptr;
  QPushButton* server_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  TAppIniCreateBox* settings_ = nullptr;
};
