/*
 * Reads and writes the data list tables of the DEF database (DATALIST, DATALIST_EX and
 * CHILD_DATALIST) and translates between the folder a row stores and the working folder under the
 * local data root. SetDataPlace chooses the table and place that later statements share, so it has
 * to come before them. Execute loads the whole list, parents first and then their children, while
 * the record methods work on the one record the caller passes in. Database work runs as a lambda
 * inside runDefOperation. The free functions at the end let the data module refresh a row from a
 * data folder's own information and mark it as damaged.
 */
#include "selection/logic/DataSentakuListCtl.h"

#include <QFile>
#include <algorithm>
#include <map>
#include <system_error>

#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/ShareRoots.h"
#include "platform/SystemInfo.h"
#include "selection/logic/DefOperation.h"

namespace fs = std::filesystem;

namespace {

// Columns common to the list tables, without the keys GROUPID, REC, ROWNO and DATAPLACEREC, which
// each statement puts in front itself. INSERT pairs this list with kValueParams by position, so
// the order of both must stay the same.
const char kColumns[] =
    "ENTTEXT,SHOUGOU,PASNAME,NETDRIVE,DATATYPE,CODETYPE,NENDO,KISHU,KIMATU,DATALOCK,KYOYULOCK,"
    "TANTOU,VER_MAJOR,VER_MINOR1,VER_MINOR2,VER_TEXT,UPDATE_LOCK,GASSAN,DATACODE,DATA_STATUS,"
    "YOBI1,YOBI2,YOBI3";

// Decoding to a QString makes the case folding and comparisons below work on characters instead of
// file name bytes.
QString pathQ(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// "/a/b//" becomes "/a/b", while the root "/" stays as it is. Code that takes filename() of a
// folder depends on this, because a path ending in a slash has an empty filename().
fs::path withoutTrailing(const fs::path& p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Compares the spelling only: case and trailing slashes are ignored, but links and ".." are not
// resolved.
bool samePathNoCase(const fs::path& a, const fs::path& b) {
  return QString::compare(pathQ(withoutTrailing(a)), pathQ(withoutTrailing(b)),
                          Qt::CaseInsensitive) == 0;
}

// The folder in upper case, as CP932 bytes for UPPER(PASNAME) comparisons; nullopt when
// CP932 cannot hold it (no stored row can then match).
std::optional<std::string> upperBytes(const fs::path& folder) {
  // The upper-casing is done on the text before encoding. The second byte of a CP932 character can
  // have the value of a small letter, so upper-casing the bytes afterwards could turn one
  // character into another.
  return cp932::tryEncode(pathQ(withoutTrailing(folder)).toUpper());
}

// The same folder as a row written on Windows stores it: every "/" a backslash ("/" is
// never a trail byte of CP932, so the bytes can be replaced one by one).
std::string windowsForm(std::string bytes) {
  for (char& c : bytes)
    if (c == '/') c = '\\';
  return bytes;
}

// A PASNAME comparison that finds the row in either spelling of the folder: rows made on
// Windows keep backslashes, rows made here slashes.
std::string pasnameIs(const char* expr, const char* param) {
  // With UPPER(PASNAME) and PASNAME this gives "(UPPER(PASNAME)=:PASNAME OR
  // UPPER(PASNAME)=:PASNAMEW)". The outer brackets are needed because callers join further
  // conditions with AND, which binds tighter than OR.
  return std::string("(") + expr + "=:" + param + " OR " + expr + "=:" + param + "W)";
}
// Fills both parameters that pasnameIs wrote, so it must get the same param name. The bytes must
// be in upper case when the expression is UPPER(PASNAME) and as stored when it is the bare column.
void bindPasname(fb::Query& q, const char* param, const std::string& bytes) {
  q.paramByName(param).setString(bytes);
  q.paramByName(std::string(param) + "W").setString(windowsForm(bytes));
}

TDate parseInfoDate(const std::string& text) {
  // "yyyy/mm/dd"; anything else is 0.
  const QStringList parts = QString::fromLatin1(text.c_str()).split(QLatin1Char('/'));
  // Text without exactly two slashes, including empty text, gives the null date.
  if (parts.size() != 3) return {};
  bool ok1 = false, ok2 = false, ok3 = false;
  const int y = parts[0].toInt(&ok1), m = parts[1].toInt(&ok2), d = parts[2].toInt(&ok3);
  // The ranges are checked before the chrono types are built from the numbers. Leading zeros are
  // optional, so "2023/4/1" is accepted like "2023/04/01".
  if (!ok1 || !ok2 || !ok3 || y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return {};
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                        std::chrono::day(d)};
  // Catches days the month does not have: 2023/02/30 passes the range check above and is refused
  // here.
  if (!ymd.ok()) return {};
  return TDate::fromYmd(ymd);
}

// NULL reads as 0. GetDataFolderName relies on this, since MAX over no rows returns one row
// holding NULL.
std::int32_t intField(const fb::Query& q, const char* name) {
  const fb::Field& f = q.fieldByName(name);
  return f.isNull() ? 0 : f.asInteger();
}

// NULL and an empty text cannot be told apart by the caller.
std::string textField(const fb::Query& q, const char* name) {
  const fb::Field& f = q.fieldByName(name);
  return f.isNull() ? std::string() : f.asString();
}

// The same NULL rules for fields that RowFields has already looked up.
TDate dateOf(const fb::Field& f) { return f.isNull() ? TDate() : f.asDate(); }
std::int32_t intOf(const fb::Field& f) { return f.isNull() ? 0 : f.asInteger(); }
std::string textOf(const fb::Field& f) { return f.isNull() ? std::string() : f.asString(); }

// Removes spaces at the end only. readRow uses it for names, codes and paths but leaves YOBI1 to
// YOBI3 as stored.
std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs body in the DEF transaction with the discipline of every list operation. Reading
// operations commit what they started even when they fail.

bool isRecFolderName(const std::string& s) {
  // Exactly four ASCII digits, so std::stoi on an accepted name gives 0 to 9999 and cannot throw.
  return s.size() == 4 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The case does not matter here: "Data" and "cb_data" are accepted too.
bool isDataFolderName(const std::string& s) {
  const QString u = QString::fromStdString(s).toUpper();
  return u == QLatin1String("DATA") || u == QLatin1String("CB_DATA");
}

}  // namespace

using selection_detail::runDefOperation;

// Takes the row number, and for a distributed data set its folder name, out of a working folder.
// "/x/data/0012" gives rec 12 with an empty child, "/x/data/0012/0003" gives rec 12 with child
// "0003", and "/x/other/0012" gives nullopt.
std::optional<TDataPathSplit> SplitDataPath(const fs::path& folder) {
  std::vector<std::string> parts;
  for (const auto& c : withoutTrailing(folder)) {
    const std::string s = c.string();
    // The root component is dropped, so the counts below refer to real folder names only.
    if (!s.empty() && s != "/") parts.push_back(s);
  }
  const std::size_t n = parts.size();
  // The shorter form is tried first: when the last two names already fit, they decide, whatever
  // stands above them.
  if (n >= 2 && isRecFolderName(parts[n - 1]) && isDataFolderName(parts[n - 2]))
    return TDataPathSplit{std::stoi(parts[n - 1]), {}};
  if (n >= 3 && isRecFolderName(parts[n - 2]) && isDataFolderName(parts[n - 3]))
    return TDataPathSplit{std::stoi(parts[n - 2]), fs::path(parts[n - 1])};
  return std::nullopt;
}

// The last name must be one that isDataFolderName accepts, or SplitDataPath could no longer take
// apart the folders that ResolveLocalPath builds on this root.
fs::path LocalDataRoot() { return environment().dataDir / "data"; }

bool IsOnNetworkDrive(const fs::path& folder) { return platform::isOnNetworkShare(folder); }

// Gives '\0' when the folder belongs to no share drive, so callers must test for that before using
// the letter.
char ShareDriveLetter(const fs::path& shareFolder) {
  const std::optional<platform::ShareDrive> d = platform::shareDriveOf(shareFolder);
  return d ? d->letter : '\0';
}

TDataSentakuListCtl::TDataSentakuListCtl() : ConnectMode(systemDef().connectMode) {}

void TDataSentakuListCtl::SetDataPlace(int place) {
  // Places count in client mode only; otherwise, and for a negative number, the place is 0. Place
  // 3 in client mode selects DATALIST_EX, place 0 DATALIST. The two members must change together,
  // as the DATAPLACEREC condition fits DATALIST_EX only.
  dataPlace_ = clientMode() ? std::max(place, 0) : 0;
  table_ = dataPlace_ > 0 ? "DATALIST_EX" : "DATALIST";
}

void TDataSentakuListCtl::ClearList() {
  rows_.clear();
  children_.clear();
}

// Starts with AND, so it can only be added to a statement that already has a WHERE condition.
// Wherever it is used, bindPlace must be called as well.
std::string TDataSentakuListCtl::placeLine() const {
  return dataPlace_ > 0 ? " AND (DATAPLACEREC=:DATAPLACEREC)" : "";
}

// Tests the same condition as placeLine, so the parameter is bound exactly when the statement
// contains it.
void TDataSentakuListCtl::bindPlace(fb::Query& q) const {
  if (dataPlace_ > 0) q.paramByName("DATAPLACEREC").setInteger(dataPlace_);
}

// Gives the folder in which the data is worked on. Without NETDRIVE 1 that is the stored folder
// itself. With it, the row has a working copy: REC 12 maps to 0012 under LocalDataRoot, and a
// child of REC 12 stored in "/share/a/0003" maps to 0012/0003.
fs::path TDataSentakuListCtl::ResolveLocalPath(const TDataListRec& r) const {
  const fs::path pas = withoutTrailing(r.pasnamePath());
  if (r.NETDRIVE != 1) return pas;
  char rec[16];
  // "%.4d" pads to four digits, the form isRecFolderName expects when the way back is taken.
  std::snprintf(rec, sizeof rec, "%.4d", r.REC);
  if (r.GASSAN == kGassanChild) return LocalDataRoot() / rec / pas.filename();
  return LocalDataRoot() / rec;
}

// The fields of a data list query, looked up by name once per query rather than once per
// row and column: the list reads thousands of rows.
struct TDataSentakuListCtl::RowFields {
  // Keeps references to the query's own fields, so an instance must not outlive the query it was
  // built from.
  RowFields(const fb::Query& q, bool child)
      : REC(q.fieldByName("REC")),
        ROWNO(child ? &q.fieldByName("ROWNO") : nullptr),
        ENTTEXT(q.fieldByName("ENTTEXT")),
        SHOUGOU(q.fieldByName("SHOUGOU")),
        PASNAME(q.fieldByName("PASNAME")),
        NETDRIVE(q.fieldByName("NETDRIVE")),
        DATATYPE(q.fieldByName("DATATYPE")),
        CODETYPE(q.fieldByName("CODETYPE")),
        NENDO(q.fieldByName("NENDO")),
        KISHU(q.fieldByName("KISHU")),
        KIMATU(q.fieldByName("KIMATU")),
        DATALOCK(q.fieldByName("DATALOCK")),
        KYOYULOCK(q.fieldByName("KYOYULOCK")),
        TANTOU(q.fieldByName("TANTOU")),
        VER_MAJOR(q.fieldByName("VER_MAJOR")),
        VER_MINOR1(q.fieldByName("VER_MINOR1")),
        VER_MINOR2(q.fieldByName("VER_MINOR2")),
        VER_TEXT(q.fieldByName("VER_TEXT")),
        UPDATE_LOCK(q.fieldByName("UPDATE_LOCK")),
        GASSAN(q.fieldByName("GASSAN")),
        DATACODE(q.fieldByName("DATACODE")),
        DATA_STATUS(q.fieldByName("DATA_STATUS")),
        YOBI1(q.fieldByName("YOBI1")),
        YOBI2(q.fieldByName("YOBI2")),
        YOBI3(q.fieldByName("YOBI3")) {}
  const fb::Field& REC;
  // Null for a row that is not read as a child, even where the statement selects "0 AS ROWNO".
  // readRow tells the two kinds apart by this pointer.
  const fb::Field* ROWNO;
  const fb::Field &ENTTEXT, &SHOUGOU, &PASNAME, &NETDRIVE, &DATATYPE, &CODETYPE, &NENDO, &KISHU,
      &KIMATU, &DATALOCK, &KYOYULOCK, &TANTOU, &VER_MAJOR, &VER_MINOR1, &VER_MINOR2, &VER_TEXT,
      &UPDATE_LOCK, &GASSAN, &DATACODE, &DATA_STATUS, &YOBI1, &YOBI2, &YOBI3;
};

// Looks all the fields up again on each call, which suits queries with few rows. Execute builds
// RowFields once per query instead.
void TDataSentakuListCtl::readRow(fb::Query& q, TDataListRec& r, bool child) const {
  readRow(RowFields(q, child), r);
}

void TDataSentakuListCtl::readRow(const RowFields& f, TDataListRec& r) const {
  const bool child = f.ROWNO != nullptr;
  // Starting from a blank record keeps values of an earlier row or of the caller out of the
  // result.
  r = TDataListRec();
  r.REC = intOf(f.REC);
  r.ROWNO = child ? intOf(*f.ROWNO) : 0;
  // The group comes from the system definition and not from the row, because the statements do not
  // select GROUPID.
  r.GROUPID = systemDef().groupCode;
  r.ENTTEXT = trimRight(textOf(f.ENTTEXT));
  r.SHOUGOU = trimRight(textOf(f.SHOUGOU));
  // Brings the stored spelling, which may have backslashes, into the form the path functions here
  // work with.
  r.PASNAME = NormaliseStoredPath(trimRight(textOf(f.PASNAME)));
  r.NETDRIVE = intOf(f.NETDRIVE);
  r.DATATYPE = intOf(f.DATATYPE);
  r.CODETYPE = intOf(f.CODETYPE);
  r.NENDO = intOf(f.NENDO);
  r.KISHU = dateOf(f.KISHU);
  r.KIMATU = dateOf(f.KIMATU);
  r.PeriodText = DataListPeriodText(r.KISHU, r.KIMATU);
  r.DATALOCK = intOf(f.DATALOCK);
  r.KYOYULOCK = intOf(f.KYOYULOCK);
  r.TANTOU = intOf(f.TANTOU);
  r.VER_MAJOR = intOf(f.VER_MAJOR);
  r.VER_MINOR1 = intOf(f.VER_MINOR1);
  r.VER_MINOR2 = intOf(f.VER_MINOR2);
  r.VER_TEXT = trimRight(textOf(f.VER_TEXT));
  r.UPDATE_LOCK = intOf(f.UPDATE_LOCK);
  r.GASSAN = static_cast<std::uint8_t>(intOf(f.GASSAN));
  r.DATACODE = trimRight(textOf(f.DATACODE));
  r.DATA_STATUS = static_cast<std::uint8_t>(intOf(f.DATA_STATUS));
  r.YOBI1 = textOf(f.YOBI1);
  r.YOBI2 = textOf(f.YOBI2);
  r.YOBI3 = textOf(f.YOBI3);
  r.DisplayName = r.ENTTEXT;
  // Needs REC, GASSAN, NETDRIVE and PASNAME, so it has to stay after them. It also has to precede
  // the next step, which may reset NETDRIVE and compares against this result.
  r.LocalPath = ResolveLocalPath(r);
  // A row whose PASNAME already is its working copy is no shared data set.
  if (r.NETDRIVE == 1 && withoutTrailing(r.pasnamePath()) == r.LocalPath) r.NETDRIVE = 0;
}

// Replaces the list with the rows that pass the filters, then attaches the children. One or two
// row queries are used, depending on the sort key. If it fails, rows read up to then stay in the
// list.
bool TDataSentakuListCtl::Execute(bool excludeReceived, int sortKey, const std::string& customOrder,
                                  bool descending) {
  ClearList();
  // With ListKind 1 the list stays empty and the call counts as successful; the database methods
  // below have the same early exit.
  if (ListKind == 1) return true;
  // In client mode the caller's wish to leave out rows with KYOYULOCK 1 is ignored.
  const bool exclude = clientMode() ? false : excludeReceived;
  // Every condition begins with AND and is appended after the group condition. The count query and
  // the row queries share this text.
  std::string filters;
  if (exclude) filters += " AND (KYOYULOCK<>1)";
  if (NendoFilter > 0) filters += " AND (NENDO=:NENDO)";
  if (!ShougouFilter.empty()) filters += " AND (SHOUGOU=:SHOUGOU)";
  filters += placeLine();
  // Repeats the tests used to build filters. A new filter has to be added in both places, or a
  // parameter is left unbound or does not exist.
  const auto bindFilters = [&](fb::Query& q) {
    q.paramByName("GROUPID").setInteger(systemDef().groupCode);
    if (NendoFilter > 0) q.paramByName("NENDO").setInteger(NendoFilter);
    if (!ShougouFilter.empty()) q.paramByName("SHOUGOU").setString(ShougouFilter);
    bindPlace(q);
  };
  // With these sort keys the named rows come first, and the rows with an empty ENTTEXT follow from
  // a second query. Keys 0 and 1 read all rows in a single query.
  const bool namedFirst = sortKey >= 2 && sortKey <= 7;

  return runDefOperation(
      "TDataSentakuListCtl.Execute", "データリストの取得に失敗しました。", true, true,
      [&](fb::Transaction& tr) {
        fb::Query q(tr);
        static const char* const kWhere[] = {" WHERE (GROUPID=:GROUPID)",
                                             " WHERE (GROUPID=:GROUPID) AND (ENTTEXT<>'')",
                                             " WHERE (GROUPID=:GROUPID) AND (ENTTEXT='')"};
        // Keeps the index inside the three entries of kWhere, whatever NameFilter holds.
        const int nf = std::clamp(NameFilter, 0, 2);
        q.setSql("SELECT COUNT(REC) AS RECCNT FROM " + table_ + kWhere[nf] + filters);
        bindFilters(q);
        q.execQuery();
        // The count only sizes the vector in advance; the reading loops go by eof(), so a
        // different number of rows does no harm.
        if (!q.eof()) rows_.reserve(static_cast<std::size_t>(q.fieldByName("RECCNT").asInteger()));
        q.close();

        const auto readAll = [&](fb::Query& s) {
          // The fields are looked up when the first row has arrived and then reused for the rest.
          // A result without rows never looks them up.
          std::optional<RowFields> f;
          for (s.execQuery(); !s.eof(); s.next()) {
            if (!f) f.emplace(s, false);
            TDataSentakuRec r;
            readRow(*f, r);
            rows_.push_back(std::move(r));
          }
          s.close();
        };
        if (nf == 0 || nf == 1) {
          // Indexed by sortKey; entry 0 only fills the gap, because key 0 uses customOrder. REC at
          // the end gives rows with equal sort values a fixed order.
          static const char* const kAsc[] = {"",
                                             " ORDER BY REC",
                                             " ORDER BY ENTTEXT,NENDO DESC,REC",
                                             " ORDER BY NENDO,REC",
                                             " ORDER BY KISHU,REC",
                                             " ORDER BY UPPER(PASNAME),REC",
                                             " ORDER BY VER_MAJOR,VER_MINOR1,VER_MINOR2,REC",
                                             " ORDER BY DATACODE,NENDO DESC,REC"};
          // Not a plain mirror of kAsc: for keys 2 and 7 NENDO stays descending, so within one
          // name or code the latest year is on top in both directions.
          static const char* const kDesc[] = {
              "",
              " ORDER BY REC DESC",
              " ORDER BY ENTTEXT DESC,NENDO DESC,REC DESC",
              " ORDER BY NENDO DESC,REC DESC",
              " ORDER BY KISHU DESC,REC DESC",
              " ORDER BY UPPER(PASNAME) DESC,REC DESC",
              " ORDER BY VER_MAJOR DESC,VER_MINOR1 DESC,VER_MINOR2 DESC,REC DESC",
              " ORDER BY DATACODE DESC,NENDO DESC,REC DESC"};
          std::string order;
          // customOrder goes into the statement unchanged and therefore has to be a complete ORDER
          // BY clause. A key outside 0 to 7 leaves the order to the database.
          if (sortKey == 0)
            order = customOrder.empty() ? std::string() : " " + customOrder;
          else if (sortKey >= 1 && sortKey <= 7)
            order = descending ? kDesc[sortKey] : kAsc[sortKey];
          fb::Query s(tr);
          s.setSql(std::string("SELECT REC,") + kColumns + " FROM " + table_ +
                   " WHERE (GROUPID=:GROUPID)" +
                   (nf == 1 || namedFirst ? " AND (ENTTEXT<>'')" : "") + filters + order);
          bindFilters(s);
          readAll(s);
        }
        // The unnamed rows are appended after the named ones, so they stay at the end of the list
        // for ascending and descending order alike.
        if ((nf == 0 || nf == 2) && namedFirst) {
          // For rows without a name only key 5, the path, keeps its own sorting; the other keys
          // fall back to REC.
          std::string order = sortKey == 5 ? (descending ? " ORDER BY PASNAME DESC,REC DESC"
                                                         : " ORDER BY PASNAME,REC")
                                           : (descending ? " ORDER BY REC DESC" : " ORDER BY REC");
          fb::Query s(tr);
          s.setSql(std::string("SELECT REC,") + kColumns + " FROM " + table_ +
                   " WHERE (GROUPID=:GROUPID) AND (ENTTEXT='')" + filters + order);
          bindFilters(s);
          readAll(s);
        }

        // Children ignore the year, company and place filters.
        fb::Query c(tr);
        // The order by PASNAME within one REC decides which number each child gets in its
        // DisplayName below.
        c.setSql(std::string("SELECT REC,ROWNO,") + kColumns +
                 " FROM CHILD_DATALIST WHERE (GROUPID=:GROUPID) ORDER BY REC,PASNAME");
        c.paramByName("GROUPID").setInteger(systemDef().groupCode);
        std::map<std::int32_t, std::size_t> parentOf;
        // Stores positions in rows_. If a REC occurs twice, emplace keeps the first one, and the
        // children go to that row.
        for (std::size_t i = 0; i < rows_.size(); ++i) parentOf.emplace(rows_[i].REC, i);
        std::optional<RowFields> cf;
        for (c.execQuery(); !c.eof(); c.next()) {
          if (!cf) cf.emplace(c, true);
          TDataListRec r;
          readRow(*cf, r);
          // Copied before the number is put in front of the name, so children_ holds plain names.
          // It also receives children whose parent was filtered out.
          children_.push_back(r);
          const auto it = parentOf.find(r.REC);
          // The parent is not in the list, for example because of the year filter; the child then
          // appears in children_ only.
          if (it == parentOf.end()) continue;
          TDataSentakuRec& parent = rows_[it->second];
          char number[16];
          // The child is not yet in the vector, hence the + 1: the first child becomes "01 name",
          // the second "02 name".
          std::snprintf(number, sizeof number, "%.2d ",
                        static_cast<int>(parent.Children.size()) + 1);
          r.DisplayName = number + r.ENTTEXT;
          parent.Children.push_back(std::move(r));
          parent.ChildCount = static_cast<std::int32_t>(parent.Children.size());
        }
        c.close();
      });
}

// Makes a blank record for a folder. GetDataListRecord passes an empty path when it has nothing to
// look up, which also wipes what the caller had in the record.
void TDataSentakuListCtl::InitRecord(TDataListRec& r, const fs::path& path) const {
  r = TDataListRec();
  r.GROUPID = systemDef().groupCode;
  r.NENDO = 1;
  r.PASNAME = PathToStoredBytes(path);
  r.PeriodText = DataListPeriodText(r.KISHU, r.KIMATU);
  r.LocalPath = ResolveLocalPath(r);
}

// Lays the information kept with the data over a record. REC, ROWNO, PASNAME, NETDRIVE and GROUPID
// are left alone: they say which row it is and are needed by the steps below.
void TDataSentakuListCtl::FillFromDataInfo(const TDataInfomationRec& info, TDataListRec& r) const {
  r.DATACODE = info.Code;
  r.ENTTEXT = info.DataListName;
  r.SHOUGOU = info.Shougou;
  r.NENDO = info.Nendo;
  r.KISHU = parseInfoDate(info.Kishu);
  r.KIMATU = parseInfoDate(info.Kimatu);
  r.PeriodText = DataListPeriodText(r.KISHU, r.KIMATU);
  r.DATATYPE = info.DataKbn;
  r.CODETYPE = info.CodeKbn;
  r.TANTOU = info.Tanto;
  r.VER_MAJOR = info.VerMajor;
  r.VER_MINOR1 = info.VerMinor1;
  r.VER_MINOR2 = info.VerMinor2;
  r.VER_TEXT = info.VersionText;
  r.UPDATE_LOCK = info.UpdateLock;
  r.DATALOCK = 0;
  // Computed in 64 bits, since a large GROUPID times 10000 would not fit in 32.
  const std::int64_t groupBase = static_cast<std::int64_t>(r.GROUPID) * 10000;
  // The operator code carries the group in front, and the remainder takes it off: with GROUPID 3
  // the base is 30000, and OpCode 30012 gives DATALOCK 12. With group 0 there is nothing to take
  // off. DATALOCK stays 0 unless the data is locked by a known operator.
  if (info.Status == kDataStatusLocked && info.OpCode != 0)
    r.DATALOCK = static_cast<std::int32_t>(groupBase > 0 ? info.OpCode % groupBase : info.OpCode);
  // Only sets the mark, for a share taken by the current operator; a KYOYULOCK already in the
  // record is not cleared here.
  if (info.ShareStatus == 2 && info.ShareOpCode == systemDef().operatorCode()) r.KYOYULOCK = 1;
  // Must come before ResolveLocalPath, which looks at GASSAN to add the child's folder name.
  if (r.ROWNO > 0) r.GASSAN = kGassanChild;
  // A row without a usable name shows the company name. For a shared data set a name that
  // IsNoDataName recognises counts as missing too.
  if (r.ENTTEXT.empty() || (r.NETDRIVE == 1 && IsNoDataName(r.ENTTEXT))) r.ENTTEXT = r.SHOUGOU;
  r.DisplayName = r.ENTTEXT;
  r.LocalPath = ResolveLocalPath(r);
}

// Mode 0 reads the row again by its keys, mode 1 searches for the row of the folder in PASNAME. A
// row that does not exist is no failure: the result is true with REC 0, so callers have to check
// both.
bool TDataSentakuListCtl::GetDataListRecord(int mode, TDataListRec& r, bool report) {
  if (ListKind == 1) return true;
  // Without a folder, or with another mode, the record is reset and the call succeeds.
  if (r.PASNAME.empty() || (mode != 0 && mode != 1)) {
    InitRecord(r, {});
    return true;
  }
  if (mode == 1) {
    const fs::path given = withoutTrailing(r.pasnamePath());
    TDataListRec found;
    found.PASNAME = r.PASNAME;
    // The caller may pass a working folder, while the tables hold the stored one. This step
    // replaces the former by the latter where a row is known for it.
    if (!GetLocalPathToData(given, found)) return false;
    const std::optional<std::string> upper = upperBytes(found.pasnamePath());
    bool hit = false;
    const bool ok = runDefOperation(
        "TDataSentakuListCtl.GetDataListRecord", "データリストの取得に失敗しました。", true, report,
        [&](fb::Transaction& tr) {
          // No row can hold such a folder, so the search ends without a hit and REC becomes 0.
          if (!upper) return;
          fb::Query q(tr);
          q.setSql(std::string("SELECT REC,0 AS ROWNO,") + kColumns + " FROM " + table_ +
                   " WHERE (GROUPID=:GROUPID) AND " + pasnameIs("UPPER(PASNAME)", "PASNAME") + "" +
                   placeLine());
          q.paramByName("GROUPID").setInteger(systemDef().groupCode);
          bindPasname(q, "PASNAME", *upper);
          bindPlace(q);
          for (q.execQuery(); !q.eof(); q.next()) {
            TDataListRec row;
            readRow(q, row, false);
            // A matching PASNAME is not enough; the row must also lead back to the folder asked
            // for. If row 12 is shared and stored as "/share/a", its working folder 0012 is
            // accepted, but "/share/a" itself is not.
            if (samePathNoCase(row.LocalPath, given)) {
              r = row;
              hit = true;
              break;
            }
          }
          q.close();
          if (hit) return;
          // A distributed data set's folder.
          fb::Query c(tr);
          // Tried only after the parent table gave no hit. There is no place condition, because
          // children are not divided by data place.
          c.setSql(std::string("SELECT REC,ROWNO,") + kColumns +
                   " FROM CHILD_DATALIST WHERE (GROUPID=:GROUPID) AND "
                   "" +
                   pasnameIs("UPPER(PASNAME)", "PASNAME") + "");
          c.paramByName("GROUPID").setInteger(systemDef().groupCode);
          bindPasname(c, "PASNAME", *upper);
          for (c.execQuery(); !c.eof(); c.next()) {
            TDataListRec row;
            readRow(c, row, true);
            if (samePathNoCase(row.LocalPath, given)) {
              r = row;
              hit = true;
              break;
            }
          }
          c.close();
        });
    // Only REC is cleared; the caller's other fields, such as PASNAME, remain.
    if (ok && !hit) r.REC = 0;
    return ok;
  }
  const bool child = r.GASSAN == kGassanChild;
  // readRow replaces r as a whole, so the keys for the query are kept in a copy.
  TDataListRec key = r;
  bool hit = false;
  const bool ok = runDefOperation(
      "TDataSentakuListCtl.GetDataListRecord", "データリストの取得に失敗しました。", true, report,
      [&](fb::Transaction& tr) {
        fb::Query q(tr);
        // A child needs ROWNO besides REC, since all children of one parent share its REC.
        if (child) {
          q.setSql(
              std::string("SELECT REC,ROWNO,") + kColumns +
              " FROM CHILD_DATALIST WHERE (REC=:REC) AND (ROWNO=:ROWNO) AND (GROUPID=:GROUPID)");
          q.paramByName("ROWNO").setInteger(key.ROWNO);
        } else {
          q.setSql(std::string("SELECT REC,0 AS ROWNO,") + kColumns + " FROM " + table_ +
                   " WHERE (REC=:REC) AND (GROUPID=:GROUPID)" + placeLine());
          bindPlace(q);
        }
        q.paramByName("REC").setInteger(key.REC);
        q.paramByName("GROUPID").setInteger(systemDef().groupCode);
        q.execQuery();
        if (!q.eof()) {
          readRow(q, r, child);
          hit = true;
        }
        q.close();
      });
  if (ok && !hit) r.REC = 0;
  return ok;
}

// Leaves NETDRIVE and KYOYULOCK to the caller, as well as the keys. Pass names as false for a
// statement that has no ENTTEXT and SHOUGOU parameters.
void bindDataListColumns(fb::Query& q, const TDataListRec& r, bool names) {
  q.paramByName("PASNAME").setString(r.PASNAME);
  q.paramByName("DATATYPE").setInteger(r.DATATYPE);
  q.paramByName("CODETYPE").setInteger(r.CODETYPE);
  q.paramByName("NENDO").setInteger(r.NENDO);
  q.paramByName("KISHU").setTimestamp(r.KISHU);
  q.paramByName("KIMATU").setTimestamp(r.KIMATU);
  q.paramByName("DATALOCK").setInteger(r.DATALOCK);
  q.paramByName("TANTOU").setInteger(r.TANTOU);
  q.paramByName("VER_MAJOR").setInteger(r.VER_MAJOR);
  q.paramByName("VER_MINOR1").setInteger(r.VER_MINOR1);
  q.paramByName("VER_MINOR2").setInteger(r.VER_MINOR2);
  q.paramByName("VER_TEXT").setString(r.VER_TEXT);
  q.paramByName("UPDATE_LOCK").setInteger(r.UPDATE_LOCK);
  q.paramByName("GASSAN").setInteger(r.GASSAN);
  q.paramByName("DATACODE").setString(r.DATACODE);
  q.paramByName("DATA_STATUS").setInteger(r.DATA_STATUS);
  q.paramByName("YOBI1").setString(r.YOBI1);
  q.paramByName("YOBI2").setString(r.YOBI2);
  q.paramByName("YOBI3").setString(r.YOBI3);
  if (names) {
    q.paramByName("ENTTEXT").setString(r.ENTTEXT);
    q.paramByName("SHOUGOU").setString(r.SHOUGOU);
  }
}

namespace {

// Binds exactly the parameters that occur in kSetColumns and kValueParams; the keys remain for the
// caller.
void bindAllColumns(fb::Query& q, const TDataListRec& r) {
  bindDataListColumns(q, r, true);
  q.paramByName("NETDRIVE").setInteger(r.NETDRIVE);
  q.paramByName("KYOYULOCK").setInteger(r.KYOYULOCK);
}

// A new column has to be added here, in kColumns, in kValueParams, in the bind functions and in
// RowFields with readRow.
const char kSetColumns[] =
    "ENTTEXT=:ENTTEXT,SHOUGOU=:SHOUGOU,PASNAME=:PASNAME,NETDRIVE=:NETDRIVE,DATATYPE=:DATATYPE,"
    "CODETYPE=:CODETYPE,NENDO=:NENDO,KISHU=:KISHU,KIMATU=:KIMATU,DATALOCK=:DATALOCK,"
    "KYOYULOCK=:KYOYULOCK,TANTOU=:TANTOU,VER_MAJOR=:VER_MAJOR,VER_MINOR1=:VER_MINOR1,"
    "VER_MINOR2=:VER_MINOR2,VER_TEXT=:VER_TEXT,UPDATE_LOCK=:UPDATE_LOCK,GASSAN=:GASSAN,"
    "DATACODE=:DATACODE,DATA_STATUS=:DATA_STATUS,YOBI1=:YOBI1,YOBI2=:YOBI2,YOBI3=:YOBI3";
// Same order as kColumns, because VALUES are matched by position. The parameter names equal those
// of kSetColumns, so one bind function serves INSERT and UPDATE.
const char kValueParams[] =
    ":ENTTEXT,:SHOUGOU,:PASNAME,:NETDRIVE,:DATATYPE,:CODETYPE,:NENDO,:KISHU,:KIMATU,:DATALOCK,"
    ":KYOYULOCK,:TANTOU,:VER_MAJOR,:VER_MINOR1,:VER_MINOR2,:VER_TEXT,:UPDATE_LOCK,:GASSAN,"
    ":DATACODE,:DATA_STATUS,:YOBI1,:YOBI2,:YOBI3";

}  // namespace

// Adds r under the next number of the current place and returns that number in r.REC.
bool TDataSentakuListCtl::InsertDataListRecord(TDataListRec& r, bool report) {
  if (ListKind == 1) return true;
  if (r.PASNAME.empty()) return false;
  // Outside client mode no row is added and r.REC is unchanged, yet the result is true.
  if (!clientMode()) return true;
  const std::int32_t rec = GetDataFolderName(1);
  // GetDataFolderName gives -1 when the highest number could not be read.
  if (rec < 0) return false;
  r.REC = rec;
  return runDefOperation(
      "TDataSentakuListCtl.InsertDataListRecord", "データリストの追加に失敗しました。", false,
      report, [&](fb::Transaction& tr) {
        fb::Query q(tr);
        // DATAPLACEREC is named only for DATALIST_EX; bindPlace follows the same condition.
        const bool ex = dataPlace_ > 0;
        q.setSql("INSERT INTO " + table_ + "(" + (ex ? "DATAPLACEREC," : "") + "GROUPID,REC," +
                 kColumns + ") VALUES(" + (ex ? ":DATAPLACEREC," : "") + ":GROUPID,:REC," +
                 kValueParams + ")");
        bindPlace(q);
        q.paramByName("GROUPID").setInteger(systemDef().groupCode);
        q.paramByName("REC").setInteger(r.REC);
        bindAllColumns(q, r);
        q.execQuery();
      });
}

bool TDataSentakuListCtl::UpdateDataListRecord(const TDataListRec& r, bool report) {
  if (ListKind == 1) return true;
  // REC 0 is the sign for "no row", as GetDataListRecord leaves it.
  if (r.REC == 0 || r.PASNAME.empty()) return false;
  if (r.GASSAN == kGassanChild) return UpdateDataListChildRecord(r);
  const bool ok = runDefOperation(
      "TDataSentakuListCtl.UpdateDataListRecord", "データリストの更新に失敗しました。", false,
      report, [&](fb::Transaction& tr) {
        if (clientMode()) {
          // Another computer may have given the row to another folder meanwhile.
          fb::Query c(tr);
          c.setSql("SELECT PASNAME FROM " + table_ + " WHERE (REC=:REC)" + placeLine());
          c.paramByName("REC").setInteger(r.REC);
          bindPlace(c);
          c.execQuery();
          const std::string stored = c.eof() ? std::string() : textField(c, "PASNAME");
          c.close();
          // A row that has gone or now names another folder is not touched, and the call still
          // gives true. A missing row reads as an empty path, which differs from the non-empty
          // PASNAME required above.
          if (!samePathNoCase(StoredBytesToPath(trimRight(stored)), r.pasnamePath())) return;
        }
        fb::Query q(tr);
        q.setSql("UPDATE " + table_ + " SET " + kSetColumns + " WHERE (REC=:REC)" + placeLine());
        bindAllColumns(q, r);
        q.paramByName("REC").setInteger(r.REC);
        bindPlace(q);
        q.execQuery();
        // No company and no dates means the row has been emptied, so its children are deleted in
        // the same transaction as the update.
        if (r.SHOUGOU.empty() && r.KISHU.isNull() && r.KIMATU.isNull()) {
          fb::Query d(tr);
          d.setSql("DELETE FROM CHILD_DATALIST WHERE (REC=:REC) AND (GROUPID=:GROUPID)");
          d.paramByName("REC").setInteger(r.REC);
          d.paramByName("GROUPID").setInteger(systemDef().groupCode);
          d.execQuery();
        }
      });
  // A shared data set's row is mirrored into the server list of its share.
  if (ok && r.NETDRIVE == 1 && !clientMode()) UpdateServerDataListRecord(r, false, report);
  // Speaks for the local row alone; the result of the mirroring does not change it.
  return ok;
}

// Removes the later rows with the same folder, not the row of r itself. If rows 5, 8 and 11 hold
// the folder and r.REC is 5, rows 8 and 11 go and row 5 stays. PASNAME is compared exactly as
// stored.
bool TDataSentakuListCtl::DeleteDataListRecord(const TDataListRec& r) {
  if (ListKind == 1) return true;
  return runDefOperation("TDataSentakuListCtl.DeleteDataListRecord",
                         "データリストの削除に失敗しました。", false, true,
                         [&](fb::Transaction& tr) {
                           fb::Query q(tr);
                           q.setSql("DELETE FROM " + table_ +
                                    " WHERE (PASNAME=:PASNAME) AND (REC>:REC)" + placeLine());
                           q.paramByName("PASNAME").setString(r.PASNAME);
                           q.paramByName("REC").setInteger(r.REC);
                           bindPlace(q);
                           q.execQuery();
                         });
}

// Closes the gap left at rec by moving each higher row down by one. The number rec must be free
// before the call.
bool TDataSentakuListCtl::RenumberDataList(std::int32_t rec) {
  if (ListKind == 1) return true;
  return runDefOperation(
      "TDataSentakuListCtl.RenumberDataList", "データリストの更新に失敗しました。", false, true,
      [&](fb::Transaction& tr) {
        std::vector<std::int32_t> recs;
        fb::Query q(tr);
        q.setSql("SELECT REC FROM " + table_ + " WHERE (REC>:REC)" + placeLine() + " ORDER BY REC");
        q.paramByName("REC").setInteger(rec);
        bindPlace(q);
        // The numbers are collected first, so the updates do not change the column the open query
        // is reading.
        for (q.execQuery(); !q.eof(); q.next()) recs.push_back(intField(q, "REC"));
        q.close();
        fb::Query u(tr);
        u.setSql("UPDATE " + table_ + " SET REC=:NEWREC WHERE (REC=:OLDREC)" + placeLine());
        // Going upwards matters: after 6 has become 5, number 6 is free for 7. In the other
        // direction 7 would meet the row that still holds 6.
        for (std::int32_t old : recs) {
          u.paramByName("NEWREC").setInteger(old - 1);
          u.paramByName("OLDREC").setInteger(old);
          bindPlace(u);
          u.execQuery();
        }
      });
}

// Reads the children of one parent again, in the same order by PASNAME as Execute. DisplayName is
// the plain name here, without the number Execute puts in front.
bool TDataSentakuListCtl::GetDataListChildRecord(TDataSentakuRec& r) {
  if (ListKind == 1) return true;
  r.Children.clear();
  const bool ok = runDefOperation("TDataSentakuListCtl.GetDataListChildRecord",
                                  "(子)データリストの取得に失敗しました。", true, true,
                                  [&](fb::Transaction& tr) {
                                    fb::Query q(tr);
                                    q.setSql(std::string("SELECT REC,ROWNO,") + kColumns +
                                             " FROM CHILD_DATALIST WHERE (REC=:REC) AND "
                                             "(GROUPID=:GROUPID) ORDER BY PASNAME");
                                    q.paramByName("REC").setInteger(r.REC);
                                    q.paramByName("GROUPID").setInteger(systemDef().groupCode);
                                    for (q.execQuery(); !q.eof(); q.next()) {
                                      TDataListRec c;
                                      readRow(q, c, true);
                                      r.Children.push_back(std::move(c));
                                    }
                                    q.close();
                                  });
  // Set after a failure as well, so the count always agrees with the children actually read.
  r.ChildCount = static_cast<std::int32_t>(r.Children.size());
  return ok;
}

// Writes the child whether or not its row exists yet: the count decides between UPDATE and INSERT
// within one transaction.
bool TDataSentakuListCtl::UpdateDataListChildRecord(const TDataListRec& r) {
  if (ListKind == 1) return true;
  return runDefOperation(
      "TDataSentakuListCtl.UpdateDataListChildRecord", "(子)データリストの更新に失敗しました。",
      false, true, [&](fb::Transaction& tr) {
        fb::Query c(tr);
        c.setSql(
            "SELECT COUNT(*) AS CNT FROM CHILD_DATALIST WHERE (REC=:REC) AND "
            "(ROWNO=:ROWNO) AND (GROUPID=:GROUPID)");
        c.paramByName("REC").setInteger(r.REC);
        c.paramByName("ROWNO").setInteger(r.ROWNO);
        c.paramByName("GROUPID").setInteger(systemDef().groupCode);
        c.execQuery();
        const bool exists = !c.eof() && intField(c, "CNT") > 0;
        c.close();
        fb::Query q(tr);
        if (exists)
          q.setSql(std::string("UPDATE CHILD_DATALIST SET ") + kSetColumns +
                   " WHERE (REC=:REC) AND (ROWNO=:ROWNO) AND (GROUPID=:GROUPID)");
        else
          q.setSql(std::string("INSERT INTO CHILD_DATALIST(GROUPID,REC,ROWNO,") + kColumns +
                   ") VALUES(:GROUPID,:REC,:ROWNO," + kValueParams + ")");
        // One set of bindings fits both statements, because parameters are found by name and both
        // use the same names.
        bindAllColumns(q, r);
        q.paramByName("REC").setInteger(r.REC);
        q.paramByName("ROWNO").setInteger(r.ROWNO);
        q.paramByName("GROUPID").setInteger(systemDef().groupCode);
        q.execQuery();
      });
}

// With all, every child of r.REC is deleted and r.ROWNO is ignored; otherwise just the one row.
bool TDataSentakuListCtl::DeleteDataListChildRecord(const TDataListRec& r, bool all) {
  if (ListKind == 1) return true;
  return runDefOperation("TDataSentakuListCtl.DeleteDataListChildRecord",
                         "(子)データリストの削除に失敗しました。", false, true,
                         [&](fb::Transaction& tr) {
                           fb::Query q(tr);
                           q.setSql(std::string("DELETE FROM CHILD_DATALIST WHERE (REC=:REC)") +
                                    (all ? "" : " AND (ROWNO=:ROWNO)") + " AND (GROUPID=:GROUPID)");
                           q.paramByName("REC").setInteger(r.REC);
                           // The parameter exists only when the statement has the ROWNO condition.
                           if (!all) q.paramByName("ROWNO").setInteger(r.ROWNO);
                           q.paramByName("GROUPID").setInteger(systemDef().groupCode);
                           q.execQuery();
                         });
}

// Gives the highest REC of the group and place plus increment, or -1 when the query fails. With
// increment 1 that is the number for a new row.
std::int32_t TDataSentakuListCtl::GetDataFolderName(std::int32_t increment) {
  std::int32_t result = -1;
  runDefOperation("TDataSentakuListCtl.GetDataFolderName", "最大のレコー番号の取得に失敗しました。",
                  true, true, [&](fb::Transaction& tr) {
                    fb::Query q(tr);
                    q.setSql("SELECT MAX(REC) AS MAXREC FROM " + table_ +
                             " WHERE (GROUPID=:GROUPID)" + placeLine());
                    q.paramByName("GROUPID").setInteger(systemDef().groupCode);
                    bindPlace(q);
                    q.execQuery();
                    // An empty table counts as 0, so the first row gets number 1 for an increment
                    // of 1.
                    result = (q.eof() ? 0 : intField(q, "MAXREC")) + increment;
                    q.close();
                  });
  return result;
}

// Compares the folder with PASNAME directly, without translating a working folder first. False can
// also mean that the query failed.
bool TDataSentakuListCtl::IsDataPathToroku(const fs::path& folder) {
  const std::optional<std::string> upper = upperBytes(folder);
  if (!upper) return false;
  bool found = false;
  runDefOperation(
      "TDataSentakuListCtl.IsDataPathToroku", "データリストの登録チェックに失敗しました。", true,
      true, [&](fb::Transaction& tr) {
        fb::Query q(tr);
        q.setSql("SELECT COUNT(REC) AS RECCNT FROM " + table_ + " WHERE (GROUPID=:GROUPID) AND " +
                 pasnameIs("UPPER(PASNAME)", "PASNAME") + "" + placeLine());
        q.paramByName("GROUPID").setInteger(systemDef().groupCode);
        bindPasname(q, "PASNAME", *upper);
        bindPlace(q);
        q.execQuery();
        found = !q.eof() && intField(q, "RECCNT") > 0;
        q.close();
      });
  return found;
}

// Unlike IsDataPathToroku this compares the exact case and has no group condition. The first row
// returned wins.
std::int32_t TDataSentakuListCtl::FindRecByPath(const fs::path& folder) {
  std::int32_t rec = 0;
  try {
    // The lookup is silent: nothing is reported, and an exception is turned into 0, the value for
    // "not found".
    runDefOperation("TDataSentakuListCtl.FindRecByPath", "", true, false, [&](fb::Transaction& tr) {
      fb::Query q(tr);
      q.setSql("SELECT REC FROM " + table_ + " WHERE " + pasnameIs("PASNAME", "PASNAME") +
               placeLine());
      bindPasname(q, "PASNAME", PathToStoredBytes(withoutTrailing(folder)));
      bindPlace(q);
      q.execQuery();
      if (!q.eof()) rec = intField(q, "REC");
      q.close();
    });
  } catch (...) {
    rec = 0;
  }
  return rec;
}

std::int32_t TDataSentakuListCtl::RecOfLocalPath(const fs::path& folder) {
  // Outside client mode the number is read from the folder name without asking the database:
  // ".../data/0012" gives 12, whether or not such a row exists.
  if (!clientMode()) {
    const std::optional<TDataPathSplit> s = SplitDataPath(folder);
    return s ? s->rec : 0;
  }
  // In client mode the folder name says nothing about the row, so the list is searched by path.
  // GetDataListRecord leaves REC 0 when there is none.
  TDataListRec r;
  r.PASNAME = PathToStoredBytes(folder);
  if (!GetDataListRecord(1, r, true)) return 0;
  return r.REC;
}

// The way back from a working folder to the stored one, with the lock and share marks of its row.
// True does not mean that something was translated, as share may simply equal local.
bool TDataSentakuListCtl::ConvLocalPathToSharePath(const fs::path& local, fs::path& share,
                                                   std::int32_t& kyoyuLock,
                                                   std::int32_t& netDrive) {
  if (ListKind == 1) return true;
  // These defaults are the answer for every exit below that finds nothing to translate.
  share = local;
  kyoyuLock = 0;
  netDrive = 0;
  if (QFile::decodeName(local.c_str()).trimmed().isEmpty()) return false;
  if (clientMode()) return true;
  const fs::path folder = withoutTrailing(local);
  const bool onNetwork = IsOnNetworkDrive(folder);
  return runDefOperation(
      "TDataSentakuListCtl.ConvLocalPathToSharePath", "", true, true, [&](fb::Transaction& tr) {
        int count = 0;
        // A folder CP932 cannot hold is in neither table, so the count stays 0 without a query.
        if (const std::optional<std::string> upper = upperBytes(folder)) {
          fb::Query q(tr);
          // UNION ALL: with UNION two equal counts fold into one row and a folder
          // listed once in each table would count once.
          q.setSql(
              "SELECT COUNT(REC) AS RECCNT FROM DATALIST WHERE (GROUPID=:GROUPID1) AND "
              "" +
              pasnameIs("UPPER(PASNAME)", "PASNAME1") +
              " UNION ALL SELECT COUNT(REC) AS RECCNT FROM "
              "CHILD_DATALIST WHERE (GROUPID=:GROUPID2) AND " +
              pasnameIs("UPPER(PASNAME)", "PASNAME2") + "");
          q.paramByName("GROUPID1").setInteger(systemDef().groupCode);
          q.paramByName("GROUPID2").setInteger(systemDef().groupCode);
          bindPasname(q, "PASNAME1", *upper);
          bindPasname(q, "PASNAME2", *upper);
          // The query returns one row per table, and the two counts are added up.
          for (q.execQuery(); !q.eof(); q.next()) count += intField(q, "RECCNT");
          q.close();
        }
        // A folder that is itself listed, or lies on a network share, is already the stored one.
        if (count > 0 || onNetwork) return;
        const std::optional<TDataPathSplit> split = SplitDataPath(folder);
        if (!split) return;
        fb::Query q(tr);
        q.setSql("SELECT REC,PASNAME,NETDRIVE,KYOYULOCK FROM DATALIST WHERE REC=:REC");
        q.paramByName("REC").setInteger(split->rec);
        q.execQuery();
        if (!q.eof()) {
          const fs::path pas =
              withoutTrailing(StoredBytesToPath(trimRight(textField(q, "PASNAME"))));
          // If row 12 is stored as "/share/a", the working folder 0012 gives "/share/a" and
          // 0012/0003 gives "/share/a/0003".
          share = split->child.empty() ? pas : pas / split->child;
          netDrive = intField(q, "NETDRIVE");
          kyoyuLock = intField(q, "KYOYULOCK");
        }
        q.close();
      });
}

// Puts the stored folder for folderIn into r.PASNAME. r.GASSAN is an input here: it decides
// whether parents or children are searched.
bool TDataSentakuListCtl::GetLocalPathToData(const fs::path& folderIn, TDataListRec& r) {
  const fs::path folder = withoutTrailing(folderIn);
  // Serves as the result whenever no translation is found, so PASNAME is filled even if no row
  // exists.
  r.PASNAME = PathToStoredBytes(folder);
  if (r.PASNAME.empty()) return false;
  if (ListKind == 1 || clientMode()) return true;
  const std::optional<std::string> upper = upperBytes(folder);
  const bool child = r.GASSAN == kGassanChild;
  return runDefOperation(
      "TDataSentakuListCtl.GetLocalPathToData", "", true, true, [&](fb::Transaction& tr) {
        int count = 0;
        if (upper) {
          fb::Query q(tr);
          q.setSql(std::string("SELECT COUNT(REC) AS RECCNT FROM ") +
                   (child ? "CHILD_DATALIST" : "DATALIST") + " WHERE " +
                   pasnameIs("UPPER(PASNAME)", "PASNAME") + "");
          bindPasname(q, "PASNAME", *upper);
          q.execQuery();
          if (!q.eof()) count = intField(q, "RECCNT");
          q.close();
        }
        // The folder is listed under this very name or lies on a share, so it needs no
        // translation.
        if (count > 0 || IsOnNetworkDrive(folder)) return;
        const std::string last = folder.filename().string();
        const std::string parent = folder.parent_path().filename().string();
        if (!child) {
          // Working copies are named after their REC, so only a four-digit name can lead to a row:
          // "0012" asks for row 12.
          if (!isRecFolderName(last)) return;
          fb::Query q(tr);
          q.setSql("SELECT PASNAME FROM DATALIST WHERE (REC=:REC)");
          q.paramByName("REC").setInteger(std::stoi(last));
          q.execQuery();
          if (!q.eof()) {
            r.PASNAME = NormaliseStoredPath(trimRight(textField(q, "PASNAME")));
            // LocalPath is set only when a row was found; otherwise it keeps the caller's value.
            r.LocalPath = folder;
          }
          q.close();
          return;
        }
        // For a child the REC is one level up: in 0012/0003 the parent folder names row 12.
        if (!isRecFolderName(parent)) return;
        fb::Query q(tr);
        q.setSql("SELECT PASNAME FROM CHILD_DATALIST WHERE (REC=:REC)");
        q.paramByName("REC").setInteger(std::stoi(parent));
        for (q.execQuery(); !q.eof(); q.next()) {
          const std::string pas = NormaliseStoredPath(trimRight(textField(q, "PASNAME")));
          // ResolveLocalPath keeps the last name of PASNAME for the working copy, so that name
          // picks the right child among those of the REC. The case has to match.
          if (withoutTrailing(StoredBytesToPath(pas)).filename() == folder.filename()) {
            r.PASNAME = pas;
            r.LocalPath = folder;
            break;
          }
        }
        q.close();
      });
}

std::vector<fs::path> TDataSentakuListCtl::ListSubFolders(const fs::path& folder, bool namesOnly) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error_code forms do not throw: a folder that is missing or cannot be read gives an empty
  // list, and an error on the way ends the loop with what was found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code, so one entry that cannot be examined is skipped without ending the loop.
    std::error_code e2;
    if (!it->is_directory(e2)) continue;
    out.push_back(namesOnly ? it->path().filename() : it->path());
  }
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// --- the hooks of the data module ---------------------------------------------------

namespace {

// Brings the list row of a folder into line with new data information: find the row, lay the
// information over it, write it back.
class TDataListUpdate : public DataListUpdater {
 public:
  void updateDataListEntry(const fs::path& folder, const TDataInfomationRec& info) override {
    TDataSentakuListCtl ctl;
    TDataListRec r;
    r.PASNAME = PathToStoredBytes(folder);
    // A folder that is not in the list is passed over, and no row is created for it.
    if (!ctl.GetDataListRecord(1, r, true) || r.REC == 0) return;
    ctl.FillFromDataInfo(info, r);
    ctl.UpdateDataListRecord(r, true);
  }
};

// Has static lifetime, because the data module is given its address. It holds no state; each call
// makes its own list object.
TDataListUpdate g_updater;

}  // namespace

// Until this is called the data module does not know g_updater; RemoveDataListUpdater takes it out
// again by setting a null pointer.
void InstallDataListUpdater() { setDataListUpdater(&g_updater); }
void RemoveDataListUpdater() { setDataListUpdater(nullptr); }

namespace {

// The data list row of a data folder, as the mark of damage finds it; REC 0 when none.
TDataListRec dataListRowOf(const fs::path& folder) {
  TDataSentakuListCtl ctl;
  TDataListRec r;
  r.PASNAME = PathToStoredBytes(folder);
  // A failed search is treated like a folder without a row, and nothing is reported.
  if (!ctl.GetDataListRecord(1, r, false)) r.REC = 0;
  return r;
}

}  // namespace

// False for a folder that is not listed or could not be looked up, so it does not prove that the
// data is sound.
bool DataListMarksDamaged(const fs::path& folder) {
  const TDataListRec r = dataListRowOf(folder);
  return r.REC != 0 && r.DATA_STATUS == 1;
}

void MarkDataListDamaged(const fs::path& folder) {
  const TDataListRec r = dataListRowOf(folder);
  if (r.REC == 0) return;
  // Runs as a writing operation without a message or report, so a mark that cannot be stored goes
  // unnoticed by the user.
  runDefOperation("MarkDataListDamaged", "", false, false, [&](fb::Transaction& tr) {
    fb::Query q(tr);
    // ROWNO 0 stands for a row of the main list; children have their own number, which is needed
    // to hit the right one.
    if (r.ROWNO == 0) {
      q.setSql("UPDATE DATALIST SET DATA_STATUS=1 WHERE REC=:REC");
    } else {
      q.setSql("UPDATE CHILD_DATALIST SET DATA_STATUS=1 WHERE REC=:REC AND ROWNO=:ROWNO");
      q.paramByName("ROWNO").setInteger(r.ROWNO);
    }
    q.paramByName("REC").setInteger(r.REC);
    q.execQuery();
  });
}
