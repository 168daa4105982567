#pragma once
// The data server settings dialog "データサーバーの設定": the computer name of the data
// server, the system folder on it (a path: there are no drive letters here) and, hidden, the
// database account, kept in the SERVER section (or the section of the current connection
// mode) of the product settings file. The file operations themselves are widget-free
// (selection/logic/LogonSettings.h).
#include <QDialog>

class QLineEdit;
class QPushButton;

class TAppIniCreateBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAppIniCreateBox(QWidget* parent = nullptr);

  // Fills the fields from the SERVER section (writing the default file first when it is
  // missing) and shows the window modally; Accepted when saved.
  int exec() override;

  QLineEdit* hostEdit() const { return host_; }
  QLineEdit* pathEdit() const { return path_; }
  QPushButton* browseButton() const { return browse_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* testButton() const { return test_; }
  // The message of the last connection test (for the tests of the dialog).
  const QString& lastTestMessage() const { return lastTest_; }

 private:
  void loadFields();
  void browseClicked();
  void okClicked();
  void testClicked();

  QLineEdit* host_ = nullptr;
  QLineEdit* path_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* test_ = nullptr;
  QString lastTest_;
};
