/*
 * Turns the nested list of parent records and their children into a flat table. setSource() builds
 * an index of parent and child positions, and record() resolves a grid line through it for text,
 * icons, colours and the row header. The records themselves stay in the caller's array, so that
 * array must not be freed, resized or reordered while the model shows it. The client mode given to
 * setSource() also decides the row colours and which of the two icon columns is in use.
 */
#include "selection/DataSentakuModel.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "database/Environment.h"
#include "platform/Cp932.h"

namespace {

// Bytes that cannot be decoded as CP932 give an empty string, so such a cell is blank rather than
// garbled.
QString decoded(const std::string& bytes) { return cp932::tryDecode(bytes).value_or(QString()); }

// The lowest byte is red, the reverse of the usual RGB hex order: 0xFFF0E1 gives red 225, green
// 240, blue 255.
QColor fromWindows(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

QIcon glyphIcon(const QString& glyph, const QColor& colour) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(colour);
  QFont f = p.font();
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, glyph);
  return QIcon(pm);
}

}  // namespace

TDataSentakuModel::TDataSentakuModel(QObject* parent) : QAbstractTableModel(parent) {
  keyIcon_ = glyphIcon(QStringLiteral("鍵"), QColor(160, 110, 0));
  sharedIcon_ = glyphIcon(QStringLiteral("共"), QColor(0, 90, 160));
}

void TDataSentakuModel::setSource(const TDataSentakuRecArray* rows,
                                  const TDataSentakuRecDispArray& shown, bool clientMode) {
  // Everything the views read is replaced between begin and end of the reset, which also makes
  // them drop their old indexes. shown is only read here, while the rows pointer is kept.
  beginResetModel();
  rows_ = rows;
  clientMode_ = clientMode;
  if (clientMode) {
    // Client mode has fixed colours; otherwise the configured pair is used if there is one, else
    // the built-in pair.
    row1_ = QColor(Qt::white);
    row2_ = QColor(225, 240, 255);
  } else if (const auto& c = environment().appInfo.dataListColors) {
    row1_ = fromWindows(c->row1);
    row2_ = fromWindows(c->row2);
  } else {
    row1_ = QColor(Qt::white);
    row2_ = QColor(240, 248, 236);
  }
  appDataPrefix_ = QFile::decodeName(environment().dataDir.c_str());
  lines_.clear();
  if (rows) {
    lines_.reserve(shown.size());
    for (std::int32_t i : shown) {
      // Positions outside the array are skipped, so record() can index without checking the parent
      // again. With shown = {2, 0} and two children under row 2, the lines become {2,-1}, {2,0},
      // {2,1}, {0,-1}.
      if (i < 0 || static_cast<std::size_t>(i) >= rows->size()) continue;
      lines_.push_back({i, -1});
      const auto& children = (*rows)[static_cast<std::size_t>(i)].Children;
      for (std::size_t c = 0; c < children.size(); ++c) lines_.push_back({i, static_cast<int>(c)});
    }
  }
  broken_.assign(lines_.size(), 0);
  endResetModel();
}

void TDataSentakuModel::setSortMark(int column, bool descending) {
  sortColumn_ = column;
  descending_ = descending;
  // The whole header is announced because the mark disappears from one column and appears in
  // another. The rows are not reordered here; the caller sorts and calls setSource().
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

const TDataListRec* TDataSentakuModel::record(int line) const {
  if (!rows_ || line < 0 || static_cast<std::size_t>(line) >= lines_.size()) return nullptr;
  const Line& l = lines_[static_cast<std::size_t>(line)];
  const TDataSentakuRec& p = (*rows_)[static_cast<std::size_t>(l.parent)];
  if (l.child < 0) return &p;
  return &p.Children[static_cast<std::size_t>(l.child)];
}

TDataListRec* TDataSentakuModel::mutableRecord(int line) {
  // Writes go straight into the caller's array, so a status set by setBroken() is still there when
  // the same rows are passed to setSource() again.
  return const_cast<TDataListRec*>(record(line));
}

void TDataSentakuModel::setBroken(int line) {
  if (TDataListRec* r = mutableRecord(line)) {
    r->DATA_STATUS = 1;
    refreshLine(line);
  }
}

void TDataSentakuModel::refreshLine(int line) {
  if (line < 0 || line >= rowCount()) return;
  emit dataChanged(index(line, 0), index(line, kColumnCount - 1));
}

QString TDataSentakuModel::codeAt(int line) const {
  const TDataListRec* r = record(line);
  return r ? QString::fromLatin1(r->DATACODE.c_str()) : QString();
}

int TDataSentakuModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and cells have no children in a table; returning 0 keeps views
  // from treating the model as a tree.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int TDataSentakuModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString TDataSentakuModel::cellText(const TDataListRec& r, const Line& l, int column) const {
  const bool noData = IsNoDataName(r.ENTTEXT);
  switch (column) {
    case colNo:
      return l.child < 0 ? QString::number(r.REC) : QString();
    case colCode:
      return QString::fromLatin1(r.DATACODE.c_str());
    case colName:
      return decoded(r.DisplayName);
    case colNendo:
      return noData ? QString() : QStringLiteral("%1 期").arg(r.NENDO);
    case colPeriod:
      return noData ? QStringLiteral("～") : r.PeriodText;
    case colFolder: {
      QString folder = decoded(r.PASNAME);
      // Shortens folders below the data folder: with "/data/app" as prefix, "/data/app/0001" shows
      // as "~/0001". An empty prefix is excluded because every string starts with it.
      if (!appDataPrefix_.isEmpty() && folder.startsWith(appDataPrefix_, Qt::CaseInsensitive))
        folder = QStringLiteral("~") + folder.mid(appDataPrefix_.size());
      return folder;
    }
    case colVersion:
      return decoded(r.VER_TEXT);  // the product writes "令和6年版" in CP932
    case colLock:
      return QString::number(r.DATALOCK);
    case colReceived:
      return r.NETDRIVE == 1 && r.KYOYULOCK == 1 ? QStringLiteral("1") : QStringLiteral("0");
    case colVersionNumbers:
      return QStringLiteral("%1.%2.%3").arg(r.VER_MAJOR).arg(r.VER_MINOR1).arg(r.VER_MINOR2);
    case colUpdateLock:
      return QString::number(r.UPDATE_LOCK);
    case colGassan:
      return QString::number(r.GASSAN);
    case colParent:
      return QString::number(l.parent);
    case colChild:
      // Children count from 1 here, with 0 for the parent row, whereas Line::child counts from 0
      // with -1 for the parent.
      return QString::number(l.child < 0 ? 0 : l.child + 1);
    case colStatus:
      return QString::number(r.DATA_STATUS);
    default:
      return {};
  }
}

QVariant TDataSentakuModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
  const TDataListRec* r = record(index.row());
  if (!r) return {};
  const Line& l = lines_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return cellText(*r, l, index.column());
    case Qt::DecorationRole:
      // The key and shared columns have no text in cellText(), so the icon is all they show. The
      // key appears only in client mode, the shared icon only outside it.
      if (index.column() == colKey && clientMode_ && r->DATALOCK != 0) return keyIcon_;
      if (index.column() == colShared && !clientMode_ && r->NETDRIVE == 1 && r->KYOYULOCK == 0)
        return sharedIcon_;
      return {};
    case Qt::ForegroundRole:
      if (r->DATA_STATUS == 1) return redText();
      return {};
    case Qt::BackgroundRole:
      // Stripes follow the grid line, not the parent, so children alternate as well.
      return index.row() % 2 == 0 ? row1_ : row2_;
    case Qt::TextAlignmentRole:
      if (index.column() == colNo || index.column() == colNendo)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant TDataSentakuModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Vertical) {
    const TDataListRec* r = record(section);
    return r ? QVariant(r->REC) : QVariant();
  }
  // Indexed by column number, so the order must follow the Column enum; a new column needs its
  // entry at the same position.
  static const char* const kHeaders[kColumnCount] = {"No",
                                                     "コード",
                                                     "データ名  ",
                                                     "会計年度",
                                                     "会計期間",
                                                     "データフォルダ",
                                                     "バージョン",
                                                     "鍵",
                                                     "共有",
                                                     "鍵",
                                                     "共有",
                                                     "バージョン",
                                                     "データ更新",
                                                     "合算区分",
                                                     "",
                                                     "",
                                                     "データステータス"};
  if (section < 0 || section >= kColumnCount) return {};
  QString text = QString::fromUtf8(kHeaders[section]);
  // Blanks the heading of the icon column that data() leaves empty in this mode. The sort mark is
  // added afterwards, so it shows even on a blank heading.
  if (section == colKey && !clientMode_) text.clear();
  if (section == colShared && clientMode_) text.clear();
  if (section == sortColumn_) text += descending_ ? QStringLiteral("▼") : QStringLiteral("▲");
  return text;
}
