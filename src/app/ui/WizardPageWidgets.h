#pragma once
// The pages of the wizard form, one small widget each. They only lay out their controls
// and offer them to the form; what the controls mean is decided in app/logic.
//
// Object names: pages "page1".."page5"; page 1 "MemoUpper", "MemoLower"; page 2
// "LabelPage2", "ButtonDataSelect", "listDataInfo"; page 3 "PanelKikan", "RadioZeikomi",
// "RadioZeinuki"; page 4 "LabelPage4", "EditFile", "ButtonBrowse"; page 5 "MemoSummary",
// "ButtonBalanceCheck".
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class TxKikanPanel16;

// Pages place their contents from left 32, top 32.
inline constexpr int kPageMargin = 32;

class TPage1Intro : public QWidget {
  Q_OBJECT
 public:
  explicit TPage1Intro(QWidget* parent = nullptr);
  QLabel* upper = nullptr;
  QLabel* lower = nullptr;
};

class TPage2Data : public QWidget {
  Q_OBJECT
 public:
  explicit TPage2Data(QWidget* parent = nullptr);
  // Fills the list from key=value lines (split at the first "=").
  void setRows(const QStringList& rows);
  void clearRows();
  int rowCount() const;
  QLabel* caption = nullptr;
  QPushButton* selectButton = nullptr;
  QTreeWidget* list = nullptr;
};

class TPage3Conditions : public QWidget {
  Q_OBJECT
 public:
  explicit TPage3Conditions(QWidget* parent = nullptr);
  TxKikanPanel16* kikan = nullptr;
  QRadioButton* zeikomi = nullptr;
  QRadioButton* zeinuki = nullptr;
};

class TPage4File : public QWidget {
  Q_OBJECT
 public:
  explicit TPage4File(QWidget* parent = nullptr);
  QLabel* caption = nullptr;
  QLineEdit* edit = nullptr;
  QPushButton* browse = nullptr;
};

class TPage5Summary : public QWidget {
  Q_OBJECT
 public:
  explicit TPage5Summary(QWidget* parent = nullptr);
  QPlainTextEdit* memo = nullptr;
  QPushButton* checkButton = nullptr;  // "残高確認": the preview of the balances
};
