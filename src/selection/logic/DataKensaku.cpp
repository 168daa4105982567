/*
 * Stores each operator's search conditions in KENSAKUJYOKEN and applies them to the data list. The
 * read and write functions run inside runDefOperation(), which supplies the transaction, and share
 * one key made of OPCODE and LISTTYPE. ReadKensakuRec() inserts a missing record, which the two
 * update functions rely on. KensakuMatches() decides on a single row for FilterRows(), while
 * CountHiddenRows() uses the same kind and version tests to explain which rows the calling program
 * leaves out.
 */
#include "selection/logic/DataKensaku.h"

#include <QStringList>

#include "database/DM.h"
#include "database/Environment.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "selection/logic/DefOperation.h"

// OpCode becomes the operator now logged on, whatever r held before; a caller that works for
// another operator has to put its own code back.
void ResetKensakuRec(TDataKensakuRec& r, std::int32_t listType) {
  r = TDataKensakuRec();
  r.OpCode = static_cast<std::int32_t>(systemDef().operatorCode());
  r.ListType = listType;
}

// The table numbers the sort columns differently: stored 1 to 5 are columns 2 to 6, and stored 6
// is column 1. So stored 3 is column 4, and anything out of range, such as 7, becomes 0.
// SortColToStored() is the exact inverse, and the two must be changed together.
std::int32_t SortColFromStored(std::int32_t s) {
  if (s >= 1 && s <= 5) return s + 1;
  if (s == 6) return 1;
  return 0;
}

std::int32_t SortColToStored(std::int32_t c) {
  if (c >= 2 && c <= 6) return c - 1;
  if (c == 1) return 6;
  return 0;
}

namespace {

// NULL becomes an empty string, and the blanks that pad fixed-length columns are removed: "ABC  "
// is returned as "ABC".
std::string text(const fb::Query& q, const char* name) {
  const fb::Field& f = q.fieldByName(name);
  if (f.isNull()) return {};
  std::string s = f.asString();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::int32_t integer(const fb::Query& q, const char* name) {
  const fb::Field& f = q.fieldByName(name);
  return f.isNull() ? 0 : f.asInteger();
}

// Sets all twelve parameters, so it fits only statements that name every one of them.
// WriteKensakuSort() names four and therefore binds its own.
void bindAll(fb::Query& q, const TDataKensakuRec& r) {
  q.paramByName("OPCODE").setInteger(r.OpCode);
  q.paramByName("LISTTYPE").setInteger(r.ListType);
  q.paramByName("JYOKENUSE").setInteger(r.JyokenUse);
  q.paramByName("DATATYPE").setInteger(r.DataType);
  q.paramByName("CODETYPE").setInteger(r.CodeType);
  q.paramByName("DATACODE").setString(r.DataCode);
  q.paramByName("DATANAME").setString(r.DataName);
  q.paramByName("TANTO").setInteger(r.Tanto);
  q.paramByName("DATAVER").setString(r.DataVer);
  q.paramByName("SEIHINNAME").setString(r.SeihinName);
  q.paramByName("SORTCOL").setInteger(SortColToStored(r.SortCol));
  q.paramByName("SORTTYPE").setInteger(r.SortType);
}

const char kWhere[] = " WHERE (OPCODE=:OPCODE)AND(LISTTYPE=:LISTTYPE)";

}  // namespace

// r supplies the key through OpCode and ListType and receives the stored conditions. VerMode is
// not a column, so a record that is found leaves it as the caller set it.
bool ReadKensakuRec(TDataKensakuRec& r) {
  return selection_detail::runDefOperation(
      "TDataListKensakuBox.SelectRecord", "検索条件レコードの参照に失敗しました。", true, true,
      [&](fb::Transaction& tr) {
        fb::Query q(tr);
        q.setSql(std::string("SELECT JYOKENUSE,DATATYPE,CODETYPE,DATACODE,DATANAME,TANTO,"
                             "DATAVER,SEIHINNAME,SORTCOL,SORTTYPE FROM KENSAKUJYOKEN") +
                 kWhere);
        q.paramByName("OPCODE").setInteger(r.OpCode);
        q.paramByName("LISTTYPE").setInteger(r.ListType);
        q.execQuery();
        if (!q.eof()) {
          r.JyokenUse = integer(q, "JYOKENUSE");
          r.DataType = integer(q, "DATATYPE");
          r.CodeType = integer(q, "CODETYPE");
          r.DataCode = text(q, "DATACODE");
          r.DataName = text(q, "DATANAME");
          r.Tanto = integer(q, "TANTO");
          r.DataVer = text(q, "DATAVER");
          r.SeihinName = text(q, "SEIHINNAME");
          r.SortCol = SortColFromStored(integer(q, "SORTCOL"));
          r.SortType = integer(q, "SORTTYPE");
          q.close();
          return;
        }
        q.close();
        // The reset below replaces OpCode with the logged-on operator's, so the requested one is
        // saved and restored; otherwise the new record would be inserted under the wrong key.
        const std::int32_t op = r.OpCode, listType = r.ListType;
        ResetKensakuRec(r, listType);
        r.OpCode = op;
        fb::Query i(tr);
        i.setSql(
            "INSERT INTO KENSAKUJYOKEN(OPCODE,LISTTYPE,JYOKENUSE,DATATYPE,CODETYPE,DATACODE,"
            "DATANAME,TANTO,DATAVER,SEIHINNAME,SORTCOL,SORTTYPE) VALUES(:OPCODE,:LISTTYPE,"
            ":JYOKENUSE,:DATATYPE,:CODETYPE,:DATACODE,:DATANAME,:TANTO,:DATAVER,:SEIHINNAME,"
            ":SORTCOL,:SORTTYPE)");
        bindAll(i, r);
        i.execQuery();
      });
}

// An UPDATE that matches no record changes nothing and raises no error, so the record must already
// exist, as it does after ReadKensakuRec().
bool WriteKensakuRec(const TDataKensakuRec& r) {
  return selection_detail::runDefOperation(
      "TDataListKensakuBox.UpdateRecord", "検索条件レコードの更新に失敗しました。", false, true,
      [&](fb::Transaction& tr) {
        fb::Query q(tr);
        q.setSql(std::string("UPDATE KENSAKUJYOKEN SET JYOKENUSE=:JYOKENUSE,DATATYPE=:DATATYPE,"
                             "CODETYPE=:CODETYPE,DATACODE=:DATACODE,DATANAME=:DATANAME,"
                             "TANTO=:TANTO,DATAVER=:DATAVER,SEIHINNAME=:SEIHINNAME,"
                             "SORTCOL=:SORTCOL,SORTTYPE=:SORTTYPE") +
                 kWhere);
        bindAll(q, r);
        q.execQuery();
      });
}

// Writes only the sort order, so conditions in r that differ from the stored ones do not reach the
// table.
bool WriteKensakuSort(const TDataKensakuRec& r) {
  return selection_detail::runDefOperation(
      "TDataListKensakuBox.UpdateRecordSortField", "検索条件レコードの更新に失敗しました。", false,
      true, [&](fb::Transaction& tr) {
        fb::Query q(tr);
        q.setSql(std::string("UPDATE KENSAKUJYOKEN SET SORTCOL=:SORTCOL,SORTTYPE=:SORTTYPE") +
                 kWhere);
        q.paramByName("OPCODE").setInteger(r.OpCode);
        q.paramByName("LISTTYPE").setInteger(r.ListType);
        q.paramByName("SORTCOL").setInteger(SortColToStored(r.SortCol));
        q.paramByName("SORTTYPE").setInteger(r.SortType);
        q.execQuery();
      });
}

QString FullWidthUpper(const QString& textIn) {
  // Half-width katakana become full width (with their sound marks joined), then every
  // printable ASCII character its full-width form.
  const QString t = textIn.normalized(QString::NormalizationForm_KC);
  QString out;
  out.reserve(t.size());
  for (QChar c : t) {
    const char16_t u = c.unicode();
    // The space is handled apart because its wide form is not at the common offset. For the others
    // the offset is fixed: 'a' is 0x61, less 0x21 plus 0xFF01 gives 0xFF41, the wide "ａ".
    if (u == u' ')
      out += QChar(0x3000);
    else if (u > 0x20 && u < 0x7F)
      out += QChar(static_cast<char16_t>(u - 0x21 + 0xFF01));
    else
      out += c;
  }
  return out.toUpper();
}

namespace {

// A positive DataType must match exactly, and only then is CodeType looked at, with 0 accepting
// any. -13 accepts the types 1 and 3; 0 and other negative values let every row pass.
bool passesKind(const TDataListRec& row, const TDataKensakuRec& c) {
  if (c.DataType > 0) {
    if (row.DATATYPE != c.DataType) return false;
    if (c.CodeType != 0 && row.CODETYPE != c.CodeType) return false;
  } else if (c.DataType == -13) {
    if (row.DATATYPE != 1 && row.DATATYPE != 3) return false;
  }
  return true;
}

// An empty condition passes every row. With VerMode 1 only the major number is compared, so "5"
// accepts 5.2; without a mode "5.2" accepts just major 5 with minor 2.
bool passesVersion(const TDataListRec& row, const TDataKensakuRec& c) {
  if (c.DataVer.empty()) return true;
  const QString cond = QString::fromStdString(c.DataVer);
  const QString majorMinor = QStringLiteral("%1.%2").arg(row.VER_MAJOR).arg(row.VER_MINOR1);
  if (c.VerMode == 1) return cond == QString::number(row.VER_MAJOR);
  if (c.VerMode == 2) return majorMinor >= cond;
  return cond == majorMinor;
}

}  // namespace

// All conditions must hold, and one that is empty or 0 is skipped. JyokenUse is not looked at, so
// calling this applies the conditions whatever that flag says.
bool KensakuMatches(const TDataListRec& row, const TDataKensakuRec& c) {
  if (!passesKind(row, c)) return false;
  if (!c.DataName.empty()) {
    // Both names go through the same folding, so a search typed in half-width katakana or lower
    // case finds a name stored in full width.
    const QString name = FullWidthUpper(cp932::tryDecode(row.ENTTEXT).value_or(QString()));
    const QString part = FullWidthUpper(cp932::tryDecode(c.DataName).value_or(QString()));
    if (!name.contains(part)) return false;
  }
  if (c.Tanto != 0 && row.TANTOU != c.Tanto) return false;
  if (!passesVersion(row, c)) return false;
  const QString code = QString::fromStdString(c.DataCode).trimmed();
  if (!code.isEmpty()) {
    // The code is compared from its start: "12" finds "12" and "1234" but not "012".
    const QString rowCode = QString::fromStdString(row.DATACODE);
    if (QString::compare(rowCode.left(code.size()), code, Qt::CaseInsensitive) != 0) return false;
  }
  return true;
}

// Rows without a data code are not counted. The kind is tested first, so a row that fails both
// tests is counted once, under kind.
THiddenRows CountHiddenRows(const TDataSentakuRecArray& rows, const TDataKensakuRec& caller) {
  THiddenRows h;
  for (const TDataSentakuRec& row : rows) {
    if (row.DATACODE.empty()) continue;
    if (!passesKind(row, caller))
      ++h.kind;
    else if (!passesVersion(row, caller))
      ++h.version;
  }
  return h;
}

// Returns an empty string when nothing is hidden, and names only the reasons that have a count.
QString HiddenRowsNote(const THiddenRows& hidden) {
  if (hidden.total() == 0) return {};
  QStringList why;
  if (hidden.kind > 0) why << QStringLiteral("データ区分が対象外 %1件").arg(hidden.kind);
  if (hidden.version > 0)
    why << QStringLiteral("データバージョンが対象外 %1件").arg(hidden.version);
  return QStringLiteral("※ このプログラムで扱えないため表示していないデータが%1件あります（%2）。")
      .arg(hidden.total())
      .arg(why.join(QStringLiteral("、")));
}

// The result holds positions in rows, in the same order, so it is valid only until that list
// changes.
TDataSentakuRecDispArray FilterRows(const TDataSentakuRecArray& rows, const TDataKensakuRec& c) {
  TDataSentakuRecDispArray out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (KensakuMatches(rows[i], c)) out.push_back(static_cast<std::int32_t>(i));
  return out;
}

// Reads the names for the current group only, keyed by operator code. They are an extra for
// display, so any failure is swallowed, and names read up to then are dropped with it.
std::map<std::int32_t, std::string> ReadOperatorNames() {
  std::map<std::int32_t, std::string> out;
  try {
    selection_detail::runDefOperation(
        "TDataListKensakuBox.ReadOperators", "", true, false, [&](fb::Transaction& tr) {
          fb::Query q(tr);
          q.setSql("SELECT OPCODE,OPNAME FROM OPERATOR WHERE (GROUPID=:GROUPID) ORDER BY OPCODE");
          q.paramByName("GROUPID").setInteger(systemDef().groupCode);
          for (q.execQuery(); !q.eof(); q.next()) out[integer(q, "OPCODE")] = text(q, "OPNAME");
          q.close();
        });
  } catch (...) {
    out.clear();  // the list then shows the bare numbers
  }
  return out;
}
