/*
 * Presents the rows of a balance check to Qt views as a flat, read-only table and finds the row a
 * finding points at. The rows are moved in at construction and stay unchanged, so no change
 * signals are sent. Cells carry one value to show and another to sort by, so a sorting proxy has
 * to use SortRole.
 */
#include "checks/BalanceRowModel.h"

TBalanceRowModel::TBalanceRowModel(std::vector<TBalanceRow> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {}

int TBalanceRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TBalanceRowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TBalanceRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const TBalanceRow& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case AccountCode:
          return r.accountCode;
        case SubCode:
          return r.subCode;
        case Name:
          return r.isSub ? QStringLiteral("　") + r.subName : r.accountName;
        case Balance:
          return FormatYen(r.written);
      }
      break;
    case SortRole:
      switch (index.column()) {
        // The separator sorts below printable characters: by code unit, account 100 comes first,
        // then its sub-account 5, then account 1001.
        case AccountCode:
          // Sub-accounts stay under their account when sorted by code.
          return r.accountCode + QLatin1Char('\x1f') + (r.isSub ? r.subCode : QString());
        case SubCode:
          return r.subCode;
        case Name:
          return r.isSub ? r.subName : r.accountName;
        case Balance:
          // Sorting the shown text would put "1,000" before "999"; the raw integer keeps numeric
          // order.
          return static_cast<qlonglong>(r.written.raw());
      }
      break;
    case Qt::TextAlignmentRole:
      if (index.column() == Balance) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant TBalanceRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case AccountCode:
      return QStringLiteral("科目ｺｰﾄﾞ");
    case SubCode:
      return QStringLiteral("補助ｺｰﾄﾞ");
    case Name:
      return QStringLiteral("名称");
    case Balance:
      return QStringLiteral("残高");
  }
  return {};
}

int TBalanceRowModel::rowOf(const QString& accountCode, bool isSub, const QString& subCode) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const TBalanceRow& r = rows_[i];
    if (r.accountCode == accountCode && r.isSub == isSub && (!isSub || r.subCode == subCode))
      return static_cast<int>(i);
  }
  return -1;
}

int TBalanceRowModel::rowOf(const TCheckFinding& f) const {
  if (f.accountCode.isEmpty()) return -1;
  // A balance booked without a sub-account has a name but no code, so either one selects a
  // sub-account row; with both empty the account's own row is meant.
  return rowOf(f.accountCode, !f.subCode.isEmpty() || !f.subName.isEmpty(), f.subCode);
}
