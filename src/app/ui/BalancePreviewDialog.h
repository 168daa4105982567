#pragma once
// "残高確認": the accounts and sub-accounts with the balances as they will be written, and the
// findings of the balance checks above them. Choosing a finding selects its row. The table
// sorts by any column and is searched by code (account code, or account-sub code).
//
// Object names: "BalancePreview", "ListFindings", "EditCodeSearch", "TableBalances",
// "ButtonClose".
#include <QDialog>

#include "checks/BalanceChecks.h"

class QLineEdit;
class QListWidget;
class QSortFilterProxyModel;
class QTableView;
class TBalanceRowModel;

class TBalancePreviewDialog : public QDialog {
  Q_OBJECT
 public:
  TBalancePreviewDialog(const TBalanceCheckResult& result, QWidget* parent = nullptr);

  QListWidget* findings = nullptr;
  QLineEdit* search = nullptr;
  QTableView* table = nullptr;
  TBalanceRowModel* model = nullptr;
  QSortFilterProxyModel* proxy = nullptr;

  // Selects and shows the model row (a row of the model, not of the sorted view).
  void selectModelRow(int row);

 private:
  void findingChosen(int index);
  void searchCode(const QString& text);
  std::vector<TCheckFinding> findings_;
};
