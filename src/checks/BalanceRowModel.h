#pragma once
// The preview's table: one row per account and sub-account with the balance as the file will
// carry it. Amounts are right-aligned with thousands separators for display and sort by
// their value (Qt::UserRole), codes sort as text.
#include <QAbstractTableModel>
#include <vector>

#include "checks/BalanceChecks.h"

class TBalanceRowModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { AccountCode, SubCode, Name, Balance, ColumnCount };
  static constexpr int SortRole = Qt::UserRole;

  explicit TBalanceRowModel(std::vector<TBalanceRow> rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The row of an account or of one of its sub-accounts (the remainder row has an empty
  // code); -1 when none.
  int rowOf(const QString& accountCode, bool isSub = false, const QString& subCode = {}) const;
  // The row a finding concerns; -1 for a finding about the whole data set.
  int rowOf(const TCheckFinding& finding) const;
  const TBalanceRow& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }

 private:
  std::vector<TBalanceRow> rows_;
};
