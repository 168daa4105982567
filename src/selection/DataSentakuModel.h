#pragma once
// The grid of the data selection: one line per shown parent row and, right after it, one
// per distributed child, with the seventeen columns of the list (the last ten hidden).
#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <vector>

#ifndef Q_MOC_RUN
#include "selection/logic/DataListRec.h"
#endif

class TDataSentakuModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The widths of the shown columns, colNo to colShared, in both selection dialogs: the period
  // takes a whole "YYYY/MM/DD ～ YYYY/MM/DD", the folder is elided anyway.
  static constexpr int kShownWidths[] = {40, 70, 248, 80, 196, 184, 90, 32, 32};

  enum Column {
    colNo = 0,
    colCode,
    colName,
    colNendo,
    colPeriod,
    colFolder,
    colVersion,
    colKey,
    colShared,
    colLock,
    colReceived,
    colVersionNumbers,
    colUpdateLock,
    colGassan,
    colParent,
    colChild,
    colStatus,
    kColumnCount
  };

  explicit TDataSentakuModel(QObject* parent = nullptr);

  // rows and shown are owned by the caller and stay alive until the next setSource.
  void setSource(const TDataSentakuRecArray* rows, const TDataSentakuRecDispArray& shown,
                 bool clientMode);
  void setSortMark(int column, bool descending);  // column -1: none
  // The record of a grid line; nullptr outside.
  const TDataListRec* record(int line) const;
  // Marks the record of a line broken (red) and refreshes the line.
  void setBroken(int line);
  void refreshLine(int line);
  QString codeAt(int line) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  static QColor redText() { return QColor(255, 0, 0); }

 private:
  struct Line {
    int parent;
    int child;  // -1 for the parent row itself
  };
  TDataListRec* mutableRecord(int line);
  QString cellText(const TDataListRec& r, const Line& l, int column) const;

  const TDataSentakuRecArray* rows_ = nullptr;
  std::vector<Line> lines_;
  std::vector<std::uint8_t> broken_;  // marked broken in this session
  bool clientMode_ = false;
  int sortColumn_ = -1;
  bool descending_ = false;
  QColor row1_, row2_;
  QIcon keyIcon_, sharedIcon_;
  QString appDataPrefix_;
};
