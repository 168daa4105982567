/*
 * Shows balance check findings above a table of balances and leads from either a finding or a
 * typed code to its table row. Both paths end in selectModelRow, which takes a row of the source
 * model and translates it through the sorting proxy, so they work the same however the table is
 * sorted. The findings are kept as a member because the list widget holds only their text.
 */
#include "app/ui/BalancePreviewDialog.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "checks/BalanceRowModel.h"

TBalancePreviewDialog::TBalancePreviewDialog(const TBalanceCheckResult& result, QWidget* parent)
    : QDialog(parent), findings_(result.findings) {
  setObjectName(QStringLiteral("BalancePreview"));
  setWindowTitle(QStringLiteral("残高確認"));
  resize(720, 560);
  auto* layout = new QVBoxLayout(this);

  auto* findingsLabel = new QLabel(QStringLiteral("確認結果（警告 %1 件、注意 %2 件）(&R):")
                                       .arg(result.warningCount())
                                       .arg(result.noteCount()),
                                   this);
  layout->addWidget(findingsLabel);
  findings = new QListWidget(this);
  findings->setObjectName(QStringLiteral("ListFindings"));
  // List row i must stay findings_[i], since findingChosen uses the list row as the index.
  for (const TCheckFinding& f : findings_) {
    const QString head = f.severity == TCheckSeverity::Warning ? QStringLiteral("【警告】")
                                                               : QStringLiteral("【注意】");
    findings->addItem(head + f.text);
    findings->item(findings->count() - 1)->setToolTip(f.text);
  }
  // This placeholder is row 0 of the list while findings_ is empty, so the range check in
  // findingChosen ignores a click on it.
  if (findings_.empty()) findings->addItem(QStringLiteral("指摘はありません。"));
  findings->setMaximumHeight(140);
  findingsLabel->setBuddy(findings);
  layout->addWidget(findings);

  auto* searchLabel = new QLabel(QStringLiteral("コード検索(&S):"), this);
  layout->addWidget(searchLabel);
  search = new QLineEdit(this);
  search->setObjectName(QStringLiteral("EditCodeSearch"));
  search->setPlaceholderText(QStringLiteral("科目ｺｰﾄﾞ または 科目ｺｰﾄﾞ-補助ｺｰﾄﾞ"));
  searchLabel->setBuddy(search);
  layout->addWidget(search);

  model = new TBalanceRowModel(result.rows, this);
  proxy = new QSortFilterProxyModel(this);
  proxy->setSourceModel(model);
  // Sorting compares what the model gives for its own sort role, not the displayed text.
  proxy->setSortRole(TBalanceRowModel::SortRole);
  table = new QTableView(this);
  table->setObjectName(QStringLiteral("TableBalances"));
  table->setModel(proxy);
  // Enabling sorting sorts at once by the header's current column, so the reset to column -1 has
  // to come after it.
  table->setSortingEnabled(true);
  table->sortByColumn(-1, Qt::AscendingOrder);  // the file's order until a header is clicked
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setSectionResizeMode(TBalanceRowModel::Name, QHeaderView::Stretch);
  table->setColumnWidth(TBalanceRowModel::AccountCode, 90);
  table->setColumnWidth(TBalanceRowModel::SubCode, 90);
  table->setColumnWidth(TBalanceRowModel::Balance, 150);
  layout->addWidget(table, 1);

  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  close->setObjectName(QStringLiteral("ButtonClose"));
  // With both off, Enter in the search field does not press this button and close the dialog.
  close->setDefault(false);
  close->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(findings, &QListWidget::currentRowChanged, this, &TBalancePreviewDialog::findingChosen);
  connect(search, &QLineEdit::textChanged, this, &TBalancePreviewDialog::searchCode);
  // Enter moves the keys to the table, where the arrows go on from the row just found.
  connect(search, &QLineEdit::returnPressed, table, [this] { table->setFocus(); });
}

// Rows out of range are ignored and the selection stays as it was; searchCode relies on this when
// it passes -1 for no match.
void TBalancePreviewDialog::selectModelRow(int row) {
  if (row < 0 || row >= model->rowCount()) return;
  const QModelIndex index = proxy->mapFromSource(model->index(row, 0));
  if (!index.isValid()) return;
  table->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// The list reports -1 when no row is current, hence the lower bound.
void TBalancePreviewDialog::findingChosen(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= findings_.size()) return;
  selectModelRow(model->rowOf(findings_[static_cast<std::size_t>(index)]));
}

// Runs at each change of the text and scans in model order, so the result does not depend on the
// table's sorting.
void TBalancePreviewDialog::searchCode(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return;
  // "131" finds the account 131 (or the first code starting with it); "131-2" its
  // sub-account 2.
  const qsizetype dash = t.indexOf(u'-');
  // For "131-2" the dash is at 3, which gives account "131" and sub "2"; without a dash the whole
  // text is the account.
  const QString account = dash < 0 ? t : t.left(dash);
  const QString sub = dash < 0 ? QString() : t.mid(dash + 1);
  // Remembers the first row that merely starts with the code while the scan goes on, because an
  // exact match further down wins: "13" prefers a later account 13 to an earlier 131.
  int prefixMatch = -1;
  for (int r = 0; r < model->rowCount(); ++r) {
    const TBalanceRow& row = model->row(r);
    if (dash < 0) {
      if (row.isSub) continue;
      if (row.accountCode == account) return selectModelRow(r);
      if (prefixMatch < 0 && row.accountCode.startsWith(account)) prefixMatch = r;
    } else if (row.accountCode == account && row.isSub) {
      // The account must match in full here; only the sub code may be partial. After "131-" the
      // sub is empty and each sub code starts with it, so the first sub-account of 131 is the
      // fallback.
      if (row.subCode == sub) return selectModelRow(r);
      if (prefixMatch < 0 && row.subCode.startsWith(sub)) prefixMatch = r;
    }
  }
  selectModelRow(prefixMatch);
}
