// The shared server list and the exchange of data sets between a share folder and its local
// working folder.
//
// The share state and processing status in the information file of each folder are the only
// lock between computers. They are written in a fixed order around every copy: the source
// folder is marked "貼り付け中" (7) before anything is copied, both folders get status 1 after
// it, and only a complete copy moves the share state.
//
// Copies never leave a half-written data set: fileutil::copyDataSetFiles stages every file
// under a temporary name in the target folder and checks it before any target is replaced,
// and the share's distributed-data folders are set aside (not deleted) until the local ones
// have been stored completely. The copy on the share is never opened with Firebird, which
// refuses databases on network file systems; the information files say what it holds.
#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/DataCopy.h"
#include "platform/FileUtils.h"
#include "platform/ShareLock.h"
#include "platform/ShareRoots.h"
#include "platform/StopSignals.h"
#include "platform/SystemInfo.h"
#include "platform/UserPrompt.h"
#include "selection/logic/DataSentakuListCtl.h"
#include "selection/logic/DefOperation.h"
#include "selection/logic/SharedData.h"

namespace fs = std::filesystem;
using selection_detail::runDefOperation;

namespace {

// The row that says whose a data set is, written as a share step ends, when the share's own
// marks are set already: a row left behind would take the data set for this computer's, or
// for free, against the share. A stop's cancel that cut the write short is answered by
// writing it once more; that write belongs to the clean-up and no cancel cuts it.
template <typename Write>
void writeRowEvenWhenStopped(Write&& write) {
  if (!write() && platform::stopOrCancelRequested()) write();
}

const QString kStatusCaption = QStringLiteral("選択データの状態");
const QString kUnreachable = QStringLiteral(
    "共有サーバーが起動していない、接続が切断されている または "
    "共有サーバー上のデータ領域が削除された可能性があります。");
const QString kBroken = QStringLiteral(
    "共有サーバー上のデータが破損しているため、共有データの取得を中止します。\r"
    "データのバックアップを行っている場合は、適正な方法で破損前の状態へ戻して下さい。");
const QString kUnreachableStop = QStringLiteral(
    "共有サーバーが起動していない、接続が切断されている \r"
    "または 共有サーバー上のデータ領域が削除された可能性があります。\r処理を中止します。");
const QString kInUse = QStringLiteral("共有データは現在使用されています。");
const char kSetAsidePrefix[] = ".kaldeo-old-";

QString pathQ(const fs::path& p) { return QFile::decodeName(p.c_str()); }

QString decode(const std::string& bytes) {
  try {
    return cp932::decode(bytes);
  } catch (const Cp932Error&) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
}

fs::path dataFileName() { return QFile::encodeName(environment().appInfo.dataFile).toStdString(); }

bool holdsDatabase(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / dataFileName(), ec);
}

bool folderExists(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

// The information of a folder from its file alone (never by opening the database: the share
// copy must not be opened). False when the folder holds neither file.
bool readInfo(const fs::path& folder, TDataInfomationRec& r) {
  r = TDataInfomationRec();
  std::error_code ec;
  const fs::path ini = TDataInfomation::InfoFilePath(folder);
  if (!fs::exists(ini, ec) && !holdsDatabase(folder)) return false;
  r = TDataInfomation::ReadInfoFile(ini);
  return true;
}

TDataInfomation fileInfo() {
  TDataInfomation di;
  di.ConnectMode = 0;
  return di;
}

void setStatus(const fs::path& folder, std::uint8_t status) {
  fileInfo().SetDataStatus(folder, status);
}
void setShare(const fs::path& folder, std::uint8_t state) {
  fileInfo().SetShareStatus(folder, state);
}
bool trySetStatus(const fs::path& folder, std::uint8_t status) {
  try {
    setStatus(folder, status);
    return true;
  } catch (...) {
    return false;
  }
}
bool trySetShare(const fs::path& folder, std::uint8_t state) {
  try {
    setShare(folder, state);
    return true;
  } catch (...) {
    return false;
  }
}

// The operator lines of the status boxes.
QString operatorLines(const TDataInfomationRec& info, const fs::path& folder) {
  QString t = QStringLiteral("\r【データフォルダ】\r　") + pathQ(folder) + QStringLiteral("\r");
  std::int64_t op = info.ShareStatus == 2 ? info.ShareOpCode : info.OpCode;
  const std::string& name = info.ShareStatus == 2 ? info.ShareOperatorName : info.OperatorName;
  const std::int64_t base = static_cast<std::int64_t>(systemDef().groupCode) * 10000;
  QString number;
  if (op > 0) number = QString::number(base > 0 ? op % base : op);
  t += QStringLiteral("\r【オペレータ】\r　") + number + QStringLiteral("\r");
  t += QStringLiteral("\r【オペレータ名】\r　") + decode(name);
  return t;
}

void statusBox(const QString& text) {
  showMessage(text, PromptIcon::Error, PromptButtons::Ok, kStatusCaption);
}

// Copies the data files of from into to (created when missing); empty on success, else why.
// step names the copy for the test seam.
QString copyData(const fs::path& from, const fs::path& to, const char* step) {
  if (!fileutil::makeFolder(to))
    return QStringLiteral("\"%1\"の作成に失敗しました。").arg(pathQ(to));
  const std::vector<fs::path> files = fileutil::dataSetFiles(from, dataFileName());
  if (files.empty()) return QStringLiteral("データファイルがありません。");
  const fileutil::DataCopyResult res = fileutil::copyDataSetFiles(files, to, step);
  if (res.ok) return {};
  return pathQ(res.file) + QStringLiteral(": ") + res.reason;
}

QByteArray fileHash(const fs::path& p) {
  QFile f(QFile::decodeName(p.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return {};
  return h.result();
}

// Empty when every data file of from is in to with the same bytes; the information file is
// left out (its marks differ by design), the copy has read it back already.
QString sameData(const fs::path& from, const fs::path& to) {
  const fs::path ini = TDataInfomation::InfoFilePath(from).filename();
  for (const fs::path& f : fileutil::dataSetFiles(from, dataFileName())) {
    if (f.filename() == ini) continue;
    const QByteArray a = fileHash(f);
    if (a.isEmpty() || a != fileHash(to / f.filename()))
      return pathQ(to / f.filename()) + QStringLiteral(": 内容が作業フォルダと一致しません。");
  }
  return {};
}

// Links or special files in the folders of an exchange: such a data set is not exchanged.
QString foreignIn(std::initializer_list<fs::path> folders) {
  for (const fs::path& f : folders) {
    if (f.empty()) continue;
    const QString bad = fileutil::foreignEntries(f, dataFileName());
    if (!bad.isEmpty())
      return bad + QStringLiteral("\rリンクや特殊なファイルのあるデータは受信・保管しません。");
  }
  return {};
}

// This program's own record of a taken-out data set, beside the working copy and outside
// the information file (the product rewrites its DATASTS section): where the share was
// mounted from when the data set was taken out.
const char kLocalRecord[] = ".kaldeo-share";

fs::path shareRootOf(const fs::path& share) { return share.parent_path(); }

void writeLocalRecord(const fs::path& local, const fs::path& share) {
  const std::string text = "mount=" + platform::mountSourceOf(shareRootOf(share)).toStdString() +
                           "\nshare=" + share.string() + "\n";
  fileutil::writeFileAtomically(local / kLocalRecord, text);
}

std::optional<QString> recordedMount(const fs::path& local) {
  std::ifstream in(local / kLocalRecord, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line))
    if (line.rfind("mount=", 0) == 0) return QString::fromStdString(line.substr(6));
  return std::nullopt;
}

// Why the share of a data set is not the one to write to, or empty.
QString shareRootProblem(const fs::path& share, const fs::path& local) {
  const fs::path root = shareRootOf(share);
  std::error_code ec;
  if (!fs::is_directory(root.parent_path(), ec))
    return QStringLiteral("共有ドライブ %1 がありません。").arg(pathQ(root.parent_path()));
  if (!fs::is_directory(root, ec))
    return QStringLiteral("共有フォルダ %1 がありません。").arg(pathQ(root));
  if (const std::optional<QString> was = recordedMount(local)) {
    const QString now = platform::mountSourceOf(root);
    if (now != *was)
      return QStringLiteral(
                 "共有フォルダ %1 は、共有取得したときと別の場所を指しています。\r"
                 "取得時: %2\r現在: %3")
          .arg(pathQ(root), was->isEmpty() ? QStringLiteral("（なし）") : *was,
               now.isEmpty() ? QStringLiteral("（なし）") : now);
  }
  return {};
}

QString lockRefusal(const platform::ShareLock& lock, const fs::path& share) {
  if (!lock.error().isEmpty())
    return QStringLiteral("共有フォルダをロックできません（%1）。\r").arg(lock.error()) +
           pathQ(share);
  return QStringLiteral("共有データは他のコンピュータ（%1）が受信または保管の処理中です。\r")
             .arg(lock.holder()) +
         pathQ(share) + QStringLiteral("\rしばらくしてから、もう一度実行して下さい。");
}

// Whether the share's marks say this computer holds the data set (marks of an older program
// without the computer's name: the data list row's memory decides).
bool heldByThisComputer(const TDataInfomationRec& held, int kyoyuLock) {
  if (held.ShareStatus != 2) return false;
  if (held.ShareComputer.empty()) return kyoyuLock == 1;
  return QString::fromStdString(held.ShareComputer)
             .compare(environment().computerName, Qt::CaseInsensitive) == 0;
}

// The distributed-data folders of a data folder: sub-folders that hold the database.
std::vector<fs::path> childFolders(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const fs::path& sub : TDataSentakuListCtl::ListSubFolders(folder, false)) {
    const std::string name = sub.filename().string();
    if (name.rfind(kSetAsidePrefix, 0) == 0) continue;
    if (holdsDatabase(sub)) out.push_back(sub);
  }
  return out;
}

// A local data set that can be stored back: the database is there and its information does
// not say it is damaged or half copied.
bool completeDataSet(const fs::path& folder) {
  if (!holdsDatabase(folder)) return false;
  TDataInfomationRec info;
  if (!readInfo(folder, info)) return false;
  return info.Status != kDataStatusDamaged && info.Status != kDataStatusPasting;
}

std::string driveLetterText(const fs::path& shareFolder) {
  const char c = ShareDriveLetter(shareFolder);
  return c ? std::string(1, c) : std::string();
}

std::int32_t intField(const fb::Query& q, const char* name) {
  const fb::Field& f = q.fieldByName(name);
  return f.isNull() ? 0 : f.asInteger();
}

const char kServerSet[] =
    "SET PASNAME=:PASNAME,DATATYPE=:DATATYPE,CODETYPE=:CODETYPE,"
    "NENDO=:NENDO,KISHU=:KISHU,KIMATU=:KIMATU,DATALOCK=:DATALOCK,TANTOU=:TANTOU,"
    "VER_MAJOR=:VER_MAJOR,VER_MINOR1=:VER_MINOR1,VER_MINOR2=:VER_MINOR2,VER_TEXT=:VER_TEXT,"
    "UPDATE_LOCK=:UPDATE_LOCK,GASSAN=:GASSAN,DATACODE=:DATACODE,DATA_STATUS=:DATA_STATUS,"
    "YOBI1=:YOBI1,YOBI2=:YOBI2,YOBI3=:YOBI3";
const char kServerInsertColumns[] =
    "ENTTEXT,SHOUGOU,PASNAME,DATATYPE,CODETYPE,NENDO,KISHU,KIMATU,DATALOCK,TANTOU,VER_MAJOR,"
    "VER_MINOR1,VER_MINOR2,VER_TEXT,UPDATE_LOCK,GASSAN,DATACODE,DATA_STATUS,YOBI1,YOBI2,YOBI3";
const char kServerInsertValues[] =
    ":ENTTEXT,:SHOUGOU,:PASNAME,:DATATYPE,:CODETYPE,:NENDO,:KISHU,:KIMATU,:DATALOCK,:TANTOU,"
    ":VER_MAJOR,:VER_MINOR1,:VER_MINOR2,:VER_TEXT,:UPDATE_LOCK,:GASSAN,:DATACODE,:DATA_STATUS,"
    ":YOBI1,:YOBI2,:YOBI3";

// A LIKE pattern that matches text literally: the escape character, "%" and "_" escaped
// character by character (a CP932 trail byte may equal "_" or the escape byte, so the text
// is escaped before it is encoded).
const QChar kLikeEscape = QLatin1Char('!');

}  // namespace

std::string EscapeLikeText(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c == kLikeEscape || c == QLatin1Char('%') || c == QLatin1Char('_')) out += kLikeEscape;
    out += c;
  }
  return cp932::encode(out);
}

// --- the server list -----------------------------------------------------------------

bool TDataSentakuListCtl::ServerExecute(int operation, const fs::path& shareRoot, bool descending,
                                        int sortKey) {
  ClearList();
  if (ListKind == 0) return false;
  const std::string letter = driveLetterText(shareRoot);
  if (letter.empty()) return true;
  if (operation == 1) {
    return runDefOperation("TDataSentakuListCtl.ServerExecute",
                           "共有データリストの取得に失敗しました。", false, true,
                           [&](fb::Transaction& tr) {
                             for (const char* table : {"CHILD_SERVERDATALIST", "SERVERDATALIST"}) {
                               fb::Query d(tr);
                               d.setSql(std::string("DELETE FROM ") + table +
                                        " WHERE (GROUPID=:GROUPID) AND (DRIVELETTER=:DRIVELETTER)");
                               d.paramByName("GROUPID").setInteger(systemDef().groupCode);
                               d.paramByName("DRIVELETTER").setString(letter);
                               d.execQuery();
                             }
                             std::int32_t rec = 0;
                             for (const fs::path& folder : ListSubFolders(shareRoot, false)) {
                               if (folder.filename().string().rfind(kSetAsidePrefix, 0) == 0)
                                 continue;
                               TDataSentakuRec r;
                               InitRecord(r, folder);
                               r.REC = ++rec;
                               r.ENTTEXT = cp932::encode(QString::fromUtf8(kFreeAreaName));
                               r.DisplayName = r.ENTTEXT;
                               r.NENDO = 0;
                               r.PeriodText = QStringLiteral("～");
                               r.NETDRIVE = 1;
                               std::int32_t rowNo = 0;
                               for (const fs::path& sub : ListSubFolders(folder, false)) {
                                 TDataListRec c;
                                 InitRecord(c, sub);
                                 c.REC = r.REC;
                                 c.ROWNO = ++rowNo;
                                 c.ENTTEXT = r.ENTTEXT;
                                 c.DisplayName = r.ENTTEXT;
                                 c.NENDO = 0;
                                 c.PeriodText = r.PeriodText;
                                 c.NETDRIVE = 1;
                                 c.GASSAN = kGassanChild;
                                 r.Children.push_back(c);
                                 children_.push_back(c);
                               }
                               r.ChildCount = static_cast<std::int32_t>(r.Children.size());
                               rows_.push_back(std::move(r));
                             }
                           });
  }
  return runDefOperation(
      "TDataSentakuListCtl.ServerExecute", "共有データリストの取得に失敗しました。", true, true,
      [&](fb::Transaction& tr) {
        const std::string where = " WHERE (DRIVELETTER=:DRIVELETTER) AND (GROUPID=:GROUPID)";
        const std::string free = cp932::encode(QString::fromUtf8(kFreeAreaName));
        const std::string fresh = cp932::encode(QString::fromUtf8(kNewAreaName));
        const auto read = [&](const std::string& sql, bool names) {
          fb::Query q(tr);
          q.setSql(sql);
          q.paramByName("DRIVELETTER").setString(letter);
          q.paramByName("GROUPID").setInteger(systemDef().groupCode);
          if (names) {
            q.paramByName("FREE").setString(free);
            q.paramByName("FRESH").setString(fresh);
          }
          for (q.execQuery(); !q.eof(); q.next()) {
            TDataSentakuRec r;
            readRow(q, r, false);
            r.NETDRIVE = 1;
            r.KYOYULOCK = 0;
            r.LocalPath = r.pasnamePath();
            rows_.push_back(std::move(r));
          }
          q.close();
        };
        const std::string select =
            "SELECT REC,ENTTEXT,SHOUGOU,PASNAME,DATATYPE,CODETYPE,NENDO,KISHU,KIMATU,DATALOCK,"
            "TANTOU,VER_MAJOR,VER_MINOR1,VER_MINOR2,VER_TEXT,UPDATE_LOCK,GASSAN,DATACODE,"
            "DATA_STATUS,YOBI1,YOBI2,YOBI3,1 AS NETDRIVE,0 AS KYOYULOCK FROM SERVERDATALIST";
        static const char* const kAsc[] = {"",
                                           "",
                                           " ORDER BY ENTTEXT,PASNAME",
                                           " ORDER BY NENDO,PASNAME",
                                           " ORDER BY KISHU,PASNAME",
                                           "",
                                           " ORDER BY VER_MAJOR,VER_MINOR1,VER_MINOR2,REC",
                                           " ORDER BY DATACODE,REC"};
        static const char* const kDesc[] = {
            "",
            "",
            " ORDER BY ENTTEXT DESC,PASNAME DESC",
            " ORDER BY NENDO DESC,PASNAME DESC",
            " ORDER BY KISHU DESC,PASNAME DESC",
            "",
            " ORDER BY VER_MAJOR DESC,VER_MINOR1 DESC,VER_MINOR2 DESC,REC DESC",
            " ORDER BY DATACODE DESC,REC DESC"};
        if (sortKey == 2 || sortKey == 3 || sortKey == 4 || sortKey == 6 || sortKey == 7) {
          read(select + where + " AND (ENTTEXT<>'' AND ENTTEXT<>:FREE AND ENTTEXT<>:FRESH)" +
                   (descending ? kDesc[sortKey] : kAsc[sortKey]),
               true);
          read(select + where +
                   " AND (ENTTEXT='' OR ENTTEXT=:FREE OR ENTTEXT=:FRESH) ORDER BY PASNAME",
               true);
        } else {
          read(select + where +
                   (sortKey == 5 && descending ? " ORDER BY PASNAME DESC" : " ORDER BY PASNAME"),
               false);
        }
        fb::Query c(tr);
        c.setSql(
            "SELECT REC,ROWNO,ENTTEXT,SHOUGOU,PASNAME,DATATYPE,CODETYPE,NENDO,KISHU,KIMATU,"
            "DATALOCK,TANTOU,VER_MAJOR,VER_MINOR1,VER_MINOR2,VER_TEXT,UPDATE_LOCK,GASSAN,DATACODE,"
            "DATA_STATUS,YOBI1,YOBI2,YOBI3,1 AS NETDRIVE,0 AS KYOYULOCK FROM CHILD_SERVERDATALIST "
            "WHERE (GROUPID=:GROUPID) AND (DRIVELETTER=:DRIVELETTER) ORDER BY REC,PASNAME");
        c.paramByName("GROUPID").setInteger(systemDef().groupCode);
        c.paramByName("DRIVELETTER").setString(letter);
        for (c.execQuery(); !c.eof(); c.next()) {
          TDataListRec r;
          readRow(c, r, true);
          r.NETDRIVE = 1;
          r.KYOYULOCK = 0;
          r.LocalPath = r.pasnamePath();
          children_.push_back(r);
          for (TDataSentakuRec& p : rows_) {
            if (p.REC != r.REC) continue;
            char number[16];
            std::snprintf(number, sizeof number, "%.2d ", static_cast<int>(p.Children.size()) + 1);
            r.DisplayName = number + r.ENTTEXT;
            p.Children.push_back(r);
            p.ChildCount = static_cast<std::int32_t>(p.Children.size());
            break;
          }
        }
        c.close();
      });
}

bool TDataSentakuListCtl::UpdateServerDataListRecord(const TDataListRec& r, bool withNames,
                                                     bool report) {
  if (r.NETDRIVE != 1 || clientMode()) return true;
  if (r.GASSAN == kGassanChild) return UpdateServerDataListChildRecord(r, withNames, report);
  const std::string letter = driveLetterText(r.pasnamePath());
  if (letter.empty()) return true;  // on no known share drive: nothing to mirror
  const bool exists = folderExists(r.pasnamePath());
  return runDefOperation(
      "TDataSentakuListCtl.UpdateServerDataListRecord", "共有データリストの更新に失敗しました。",
      false, report, [&](fb::Transaction& tr) {
        const std::string where =
            " WHERE (GROUPID=:GROUPID) AND (DRIVELETTER=:DRIVELETTER) AND (PASNAME=:PASNAME)";
        const auto bindKey = [&](fb::Query& q) {
          q.paramByName("GROUPID").setInteger(systemDef().groupCode);
          q.paramByName("DRIVELETTER").setString(letter);
          q.paramByName("PASNAME").setString(r.PASNAME);
        };
        std::int32_t rec = 0;
        {
          fb::Query q(tr);
          q.setSql("SELECT REC FROM SERVERDATALIST" + where);
          bindKey(q);
          int count = 0;
          for (q.execQuery(); !q.eof(); q.next()) {
            rec = intField(q, "REC");
            ++count;
          }
          q.close();
          if (count > 1) {
            // Two rows of one folder: neither can be trusted, the row is written anew.
            fb::Query d(tr);
            d.setSql("DELETE FROM SERVERDATALIST" + where);
            bindKey(d);
            d.execQuery();
            rec = 0;
          }
        }
        if (exists) {
          fb::Query u(tr);
          if (rec != 0) {
            u.setSql(std::string("UPDATE SERVERDATALIST ") + kServerSet +
                     (withNames ? ",ENTTEXT=:ENTTEXT,SHOUGOU=:SHOUGOU" : "") +
                     " WHERE (GROUPID=:GROUPID) AND (DRIVELETTER=:DRIVELETTER) AND (REC=:REC)");
            bindDataListColumns(u, r, withNames);
            u.paramByName("REC").setInteger(rec);
          } else {
            fb::Query m(tr);
            m.setSql(
                "SELECT MAX(REC) AS MAXREC FROM SERVERDATALIST WHERE (GROUPID=:GROUPID) AND "
                "(DRIVELETTER=:DRIVELETTER)");
            m.paramByName("GROUPID").setInteger(systemDef().groupCode);
            m.paramByName("DRIVELETTER").setString(letter);
            m.execQuery();
            rec = (m.eof() ? 0 : intField(m, "MAXREC")) + 1;
            m.close();
            u.setSql(std::string("INSERT INTO SERVERDATALIST(GROUPID,DRIVELETTER,REC,") +
                     kServerInsertColumns + ") VALUES(:GROUPID,:DRIVELETTER,:REC," +
                     kServerInsertValues + ")");
            bindDataListColumns(u, r, true);
            u.paramByName("REC").setInteger(rec);
          }
          u.paramByName("GROUPID").setInteger(systemDef().groupCode);
          u.paramByName("DRIVELETTER").setString(letter);
          u.execQuery();
          if (!IsNoDataName(r.ENTTEXT) && r.KISHU.isNull() && r.KIMATU.isNull()) {
            fb::Query d(tr);
            d.setSql(
                "DELETE FROM CHILD_SERVERDATALIST WHERE GROUPID=:GROUPID AND "
                "DRIVELETTER=:DRIVELETTER AND REC=:REC");
            d.paramByName("GROUPID").setInteger(systemDef().groupCode);
            d.paramByName("DRIVELETTER").setString(letter);
            d.paramByName("REC").setInteger(rec);
            d.execQuery();
          }
        }
        fb::Query l(tr);
        l.setSql("UPDATE DATALIST SET DATALOCK=:DATALOCK WHERE PASNAME=:PASNAME");
        l.paramByName("DATALOCK").setInteger(r.DATALOCK);
        l.paramByName("PASNAME").setString(r.PASNAME);
        l.execQuery();
      });
}

bool TDataSentakuListCtl::RebuildServerList(const fs::path& shareRoot, bool descending,
                                            int sortKey) {
  if (!ServerExecute(1, shareRoot, descending, sortKey)) return false;
  const auto fill = [this](TDataListRec& r) {
    TDataInfomationRec info;
    const bool readable = readInfo(r.pasnamePath(), info);
    if (readable) {
      const std::string name = r.ENTTEXT;
      FillFromDataInfo(info, r);
      if (r.ENTTEXT.empty()) r.ENTTEXT = name;
      r.DisplayName = r.ENTTEXT;
      r.GASSAN = r.ROWNO > 0 ? static_cast<std::uint8_t>(kGassanChild) : info.GassanKbn;
    }
    r.NETDRIVE = 1;
    r.KYOYULOCK = 0;
    r.DATA_STATUS = readable && info.Status == kDataStatusDamaged ? 1 : 0;
  };
  bool ok = true;
  TDataSentakuRecArray rows = rows_;
  for (TDataSentakuRec& r : rows) {
    fill(r);
    ok = UpdateServerDataListRecord(r, true, true) && ok;
    for (TDataListRec& c : r.Children) {
      fill(c);
      ok = UpdateServerDataListChildRecord(c, true, true) && ok;
    }
  }
  return ServerExecute(0, shareRoot, descending, sortKey) && ok;
}

bool TDataSentakuListCtl::UpdateServerDataListChildRecord(const TDataListRec& r, bool withNames,
                                                          bool report) {
  if (r.NETDRIVE != 1 || clientMode()) return true;
  const fs::path parentFolder = r.pasnamePath().parent_path();
  const std::string letter = driveLetterText(parentFolder);
  if (letter.empty()) return true;
  return runDefOperation(
      "TDataSentakuListCtl.UpdateServerDataListChildRecord",
      "共有(子)データリストの更新に失敗しました。", false, report, [&](fb::Transaction& tr) {
        fb::Query p(tr);
        p.setSql(
            "SELECT REC FROM SERVERDATALIST WHERE (GROUPID=:GROUPID) AND "
            "(DRIVELETTER=:DRIVELETTER) AND (PASNAME=:PASNAME)");
        p.paramByName("GROUPID").setInteger(systemDef().groupCode);
        p.paramByName("DRIVELETTER").setString(letter);
        p.paramByName("PASNAME").setString(PathToStoredBytes(parentFolder));
        p.execQuery();
        const std::int32_t rec = p.eof() ? 0 : intField(p, "REC");
        p.close();
        if (rec != 0) {
          fb::Query c(tr);
          c.setSql(
              "SELECT COUNT(*) AS CNT FROM CHILD_SERVERDATALIST WHERE (GROUPID=:GROUPID) AND "
              "(DRIVELETTER=:DRIVELETTER) AND (REC=:REC) AND (ROWNO=:ROWNO)");
          c.paramByName("GROUPID").setInteger(systemDef().groupCode);
          c.paramByName("DRIVELETTER").setString(letter);
          c.paramByName("REC").setInteger(rec);
          c.paramByName("ROWNO").setInteger(r.ROWNO);
          c.execQuery();
          const bool exists = !c.eof() && intField(c, "CNT") > 0;
          c.close();
          fb::Query u(tr);
          if (exists) {
            u.setSql(std::string("UPDATE CHILD_SERVERDATALIST ") + kServerSet +
                     (withNames ? ",ENTTEXT=:ENTTEXT,SHOUGOU=:SHOUGOU" : "") +
                     " WHERE (GROUPID=:GROUPID) AND (DRIVELETTER=:DRIVELETTER) AND (REC=:REC) "
                     "AND (ROWNO=:ROWNO)");
            bindDataListColumns(u, r, withNames);
          } else {
            u.setSql(
                std::string("INSERT INTO CHILD_SERVERDATALIST(GROUPID,DRIVELETTER,REC,ROWNO,") +
                kServerInsertColumns + ") VALUES(:GROUPID,:DRIVELETTER,:REC,:ROWNO," +
                kServerInsertValues + ")");
            bindDataListColumns(u, r, true);
          }
          u.paramByName("GROUPID").setInteger(systemDef().groupCode);
          u.paramByName("DRIVELETTER").setString(letter);
          u.paramByName("REC").setInteger(rec);
          u.paramByName("ROWNO").setInteger(r.ROWNO);
          u.execQuery();
        }
        fb::Query l(tr);
        l.setSql("UPDATE CHILD_DATALIST SET DATALOCK=:DATALOCK WHERE PASNAME=:PASNAME");
        l.paramByName("DATALOCK").setInteger(r.DATALOCK);
        l.paramByName("PASNAME").setString(r.PASNAME);
        l.execQuery();
      });
}

bool TDataSentakuListCtl::DeleteServerDataListChildRecord(const TDataListRec& r, bool all) {
  const std::string letter = driveLetterText(r.pasnamePath());
  return runDefOperation(
      "TDataSentakuListCtl.DeleteServerDataListChildRecord",
      "共有(子)データリストの削除に失敗しました。", false, true, [&](fb::Transaction& tr) {
        fb::Query d(tr);
        d.setSql(std::string("DELETE FROM CHILD_SERVERDATALIST WHERE GROUPID=:GROUPID AND "
                             "DRIVELETTER=:DRIVELETTER AND REC=:REC") +
                 (all ? "" : " AND ROWNO=:ROWNO"));
        d.paramByName("GROUPID").setInteger(systemDef().groupCode);
        d.paramByName("DRIVELETTER").setString(letter);
        d.paramByName("REC").setInteger(r.REC);
        if (!all) d.paramByName("ROWNO").setInteger(r.ROWNO);
        d.execQuery();
      });
}

bool TDataSentakuListCtl::UpdateServerDataListEntry(const TDataListRec& r, bool report) {
  const bool child = r.GASSAN == kGassanChild;
  bool ok = false;
  try {
    ok = child ? UpdateServerDataListChildRecord(r, true, report)
               : UpdateServerDataListRecord(r, true, report);
  } catch (...) {
    if (report) throw;
    ok = false;
  }
  if (!ok) return false;
  try {
    TDataInfomation di = fileInfo();
    di.WriteDataInfoValue(r.pasnamePath(), QStringLiteral("DATAINFO"), false, decode(r.DisplayName),
                          QStringLiteral("DATALISTNAME"));
    di.WriteDataInfoValue(r.pasnamePath(), QStringLiteral("DATASTS"), false,
                          QString::number(r.UPDATE_LOCK), QStringLiteral("UPDATE_LOCK"));
  } catch (...) {
  }
  return true;
}

std::string TDataSentakuListCtl::NextServerFolderName(const fs::path& shareRoot, int increment) {
  int number = 0;
  const std::string letter = driveLetterText(shareRoot);
  const std::optional<std::string> pattern = [&]() -> std::optional<std::string> {
    const QString base = pathQ(fileutil::includeTrailingDelimiter(shareRoot));
    if (!cp932::tryEncode(base)) return std::nullopt;
    return EscapeLikeText(base) + "sv%";
  }();
  bool ok = pattern.has_value() && !letter.empty();
  if (ok) {
    try {
      ok = runDefOperation(
          "TDataSentakuListCtl.NextServerFolderName", "", true, false, [&](fb::Transaction& tr) {
            fb::Query q(tr);
            q.setSql(
                "SELECT MAX(PASNAME) AS MAXPAS FROM SERVERDATALIST WHERE (GROUPID=:GROUPID) AND "
                "(DRIVELETTER=:DRIVELETTER) AND (PASNAME LIKE :PATTERN ESCAPE '!')");
            q.paramByName("GROUPID").setInteger(systemDef().groupCode);
            q.paramByName("DRIVELETTER").setString(letter);
            q.paramByName("PATTERN").setString(*pattern);
            q.execQuery();
            if (!q.eof() && !q.fieldByName("MAXPAS").isNull()) {
              std::string last = q.fieldByName("MAXPAS").asString();
              while (!last.empty() && last.back() == ' ') last.pop_back();
              if (last.size() >= 4) number = std::atoi(last.substr(last.size() - 4).c_str());
            }
            q.close();
          });
    } catch (...) {
      ok = false;
    }
  }
  char name[16];
  std::snprintf(name, sizeof name, "sv%.4d", ok ? number + increment : 1);
  return name;
}

// --- receiving and returning ---------------------------------------------------------

int TDataSentakuListCtl::PrepareSharedRecord(const fs::path& local, TDataSentakuRec& r) {
  InitRecord(r, local);
  r.LocalPath = fileutil::excludeTrailingDelimiter(local);
  fs::path share;
  std::int32_t kyoyu = 0, net = 0;
  if (!ConvLocalPathToSharePath(local, share, kyoyu, net)) return 0;
  r.PASNAME = PathToStoredBytes(share);
  r.KYOYULOCK = kyoyu;
  r.NETDRIVE = net;
  std::int32_t rec = RecOfLocalPath(local);
  if (rec == 0) rec = FindRecByPath(local);
  if (rec <= 0) {
    InitRecord(r, {});
    return 0;
  }
  r.REC = rec;
  const std::optional<TDataPathSplit> split = SplitDataPath(local);
  if (split && !split->child.empty()) {
    // A distributed data set's own folder: its parent's row names it.
    TDataSentakuRec parent;
    parent.REC = rec;
    if (!GetDataListChildRecord(parent)) return 0;
    for (const TDataListRec& c : parent.Children) {
      if (c.LocalPath.filename() == split->child) {
        static_cast<TDataListRec&>(r) = c;
        return 1;
      }
    }
    return 0;
  }
  r.PASNAME = PathToStoredBytes(share);
  if (!GetDataListRecord(0, r, false)) return 0;
  GetDataListChildRecord(r);
  return 1;
}

void TDataSentakuListCtl::say(const char* outcome, const QString& action) {
  lastShareOutcome_ = QString::fromLatin1(outcome);
  lastShareAction_ = action;
}

int TDataSentakuListCtl::takeOut(const TDataListRec& r, const fs::path& share,
                                 const fs::path& local, bool quiet, bool& tookShare) {
  tookShare = false;
  // 1. The local folder.
  if (!fileutil::makeFolder(local)) {
    if (!quiet)
      showMessage(QStringLiteral("\"%1\"の作成に失敗しました。").arg(pathQ(local)),
                  PromptIcon::Warning);
    say("failed", QStringLiteral("作業フォルダを作成できません"));
    return 0;
  }
  if (const QString bad = foreignIn({share, local}); !bad.isEmpty()) {
    say("refused", bad);
    if (!quiet) showMessage(bad, PromptIcon::Warning);
    return 0;
  }
  // 2. The share's state, read again just before the copy.
  TDataInfomationRec info;
  const bool there = folderExists(share) && readInfo(share, info);
  if (there && info.Status == kDataStatusDamaged) {
    if (quiet) return -1;
    throw std::runtime_error(kBroken.toStdString());
  }
  // 3. Taken out already.
  if (there && info.ShareStatus == 2) {
    const bool byThisComputer =
        info.ShareComputer.empty()
            ? r.KYOYULOCK == 1
            : QString::fromStdString(info.ShareComputer)
                      .compare(environment().computerName, Qt::CaseInsensitive) == 0;
    if (byThisComputer && completeDataSet(local)) {
      // This computer's own hold, from a receive that ended before it wrote the data list row
      // or from work not yet stored back: the local copy is the newer one (or the same), so
      // the hold goes on with it and nothing is copied.
      trySetStatus(local, kDataStatusFree);
      if (!trySetShare(local, 2)) {
        say("failed", QStringLiteral("作業フォルダに印を付けられません"));
        return 0;
      }
      say("received", QStringLiteral("このコンピュータが取得中のデータを続けて使います"));
      return 1;
    }
    if (!byThisComputer) {
      const QString err = copyData(share, local, "receive");
      say("refused", err.isEmpty() ? QStringLiteral("使用中の共有データを複写しました")
                                   : QStringLiteral("複写に失敗しました: ") + err);
      return -1;
    }
    // This computer's hold without a usable local copy: taken out again below.
  }
  // 4. Gone.
  if (!folderExists(share)) {
    say("failed", QStringLiteral("共有フォルダがありません"));
    if (!quiet) throw std::runtime_error(kUnreachableStop.toStdString());
    return 0;
  }
  // 5. The copy, between the status marks. The share is marked taken out only when the
  // local copy is complete; the data list row follows, and a run that ended between the two
  // goes on from the share's mark (step 3).
  if (!trySetStatus(share, kDataStatusPasting)) {
    say("failed", QStringLiteral("共有データに印を付けられません"));
    return 0;
  }
  fileutil::testStep("receive-mark-share");
  const QString err = copyData(share, local, "receive");
  if (!err.isEmpty()) {
    trySetStatus(local, kDataStatusFree);
    trySetStatus(share, kDataStatusFree);
    say("failed", QStringLiteral("受信に失敗しました: ") + err);
    if (!quiet)
      showMessage(QStringLiteral("共有データの受信に失敗しました。\r") + err, PromptIcon::Warning);
    return 0;
  }
  writeLocalRecord(local, share);
  const bool marked =
      trySetStatus(local, kDataStatusFree) && trySetShare(local, 2) &&
      (fileutil::testStep("receive-mark-local"), trySetStatus(share, kDataStatusFree)) &&
      (info.ShareStatus == 2 || trySetShare(share, 2));
  if (!marked) {
    trySetShare(local, 1);
    say("failed", QStringLiteral("共有データに取得の印を付けられません"));
    return 0;
  }
  tookShare = info.ShareStatus != 2;
  lastReceiveCopied_ = true;
  fileutil::testStep("receive-mark-taken");
  say("received", QStringLiteral("受信しました"));
  return 1;
}

int TDataSentakuListCtl::ReceiveSharedData(TDataSentakuRec& r, bool quiet) {
  lastShareAction_.clear();
  lastShareOutcome_.clear();
  lastReceiveCopied_ = false;
  if (r.PASNAME.empty() || r.LocalPath.empty()) return 0;
  const fs::path share = fileutil::excludeTrailingDelimiter(r.pasnamePath());
  const fs::path local = fileutil::excludeTrailingDelimiter(r.LocalPath);

  // 1. The share's information.
  TDataInfomationRec info;
  const bool readable = folderExists(share) && readInfo(share, info);
  if (!readable && !IsNoDataName(r.ENTTEXT)) {
    if (!quiet) statusBox(kUnreachable + QStringLiteral("\r【共有データパス】\r") + pathQ(share));
    say("failed", QStringLiteral("共有フォルダに接続できません"));
    return 0;
  }
  // One writer at a time on the share; its marks are read again under the lock.
  platform::ShareLock lock;
  if (folderExists(share) && !lock.acquire(share, environment().computerName)) {
    const QString text = lockRefusal(lock, share);
    statusBox(text);
    say("refused", text);
    return -1;
  }
  if (folderExists(share)) readInfo(share, info);
  // 2. The row from the information.
  std::string name = info.DataListName;
  if (name.empty()) name = r.ENTTEXT;
  if (name.empty()) name = cp932::encode(QString::fromUtf8(kFreeAreaName));
  FillFromDataInfo(info, r);
  r.ENTTEXT = name;
  r.DisplayName = name;
  r.UPDATE_LOCK = info.UpdateLock;
  r.GASSAN = info.GassanKbn;
  r.KYOYULOCK = 0;
  r.LocalPath = local;
  UpdateDataListRecord(r, true);
  DeleteDataListChildRecord(r, true);
  r.Children.clear();

  // 3. The distributed data of merged data, from the share.
  const bool merged = r.GASSAN == kGassanMerged || r.GASSAN == kGassanMergedShop;
  bool broken = info.Status == kDataStatusDamaged;
  fs::path brokenFolder = share;
  TDataInfomationRec brokenInfo = info;
  if (merged && !broken) {
    std::int32_t rowNo = 0;
    for (const fs::path& sub : childFolders(share)) {
      TDataInfomationRec ci;
      readInfo(sub, ci);
      TDataListRec c;
      InitRecord(c, sub);
      c.REC = r.REC;
      c.ROWNO = ++rowNo;
      c.NETDRIVE = r.NETDRIVE;
      c.UPDATE_LOCK = r.UPDATE_LOCK;
      c.GASSAN = kGassanChild;
      FillFromDataInfo(ci, c);
      c.KYOYULOCK = 0;
      c.LocalPath = local / sub.filename();
      UpdateDataListChildRecord(c);
      r.Children.push_back(c);
      if (ci.Status == kDataStatusDamaged && !broken) {
        broken = true;
        brokenFolder = sub;
        brokenInfo = ci;
      }
    }
    r.ChildCount = static_cast<std::int32_t>(r.Children.size());
  }
  // 4. Broken data is not taken out.
  if (broken) {
    statusBox(kBroken + operatorLines(brokenInfo, brokenFolder));
    say("refused", QStringLiteral("共有データが破損しているため取得しません"));
    return -1;
  }

  // 5. Take it out.
  bool tookShare = false;
  int result = takeOut(r, share, local, quiet, tookShare);
  // 6. In use.
  if (result == -1) {
    TDataInfomationRec now;
    readInfo(share, now);
    statusBox((now.Status == kDataStatusDamaged ? kBroken : kInUse) + operatorLines(now, share));
  }
  // 7. The row, and the distributed data the same way.
  if (result != 0 && merged) {
    std::vector<fs::path> taken;
    for (TDataListRec& c : r.Children) {
      const fs::path childShare = c.pasnamePath();
      const fs::path childLocal = local / childShare.filename();
      if (!holdsDatabase(childShare)) continue;
      bool tookChild = false;
      const QString parentAction = lastShareAction_;
      const int cr = takeOut(c, childShare, childLocal, true, tookChild);
      if (tookChild) taken.push_back(childShare);
      if (cr != 1 && result == 1) {
        // A merged data set is used whole or not at all.
        for (const fs::path& t : taken) trySetShare(t, 1);
        result = 0;
        say("failed", QStringLiteral("分散データの受信に失敗しました"));
        break;
      }
      if (result == 1) lastShareAction_ = parentAction;
    }
    if (result == 1) {
      // Local distributed-data folders the share no longer has.
      for (const fs::path& sub : childFolders(local)) {
        if (!folderExists(share / sub.filename()))
          fileutil::shellDeleteOrRename(sub, fileutil::ShellOperation::Delete, false, false);
      }
    }
  }
  lastReceiveCopied_ = lastReceiveCopied_ && result == 1;
  r.KYOYULOCK = result == 1 ? 1 : 0;
  // A working copy made afresh from the share is the share's copy, which step 4 found sound:
  // a damage mark the row kept for the copy it replaces (deleted after a check found it
  // damaged) goes with that copy.
  if (lastReceiveCopied_) r.DATA_STATUS = 0;
  writeRowEvenWhenStopped([&] { return UpdateDataListRecord(r, true); });
  for (TDataListRec& c : r.Children) {
    c.KYOYULOCK = r.KYOYULOCK;
    if (lastReceiveCopied_) c.DATA_STATUS = 0;
    writeRowEvenWhenStopped([&] { return UpdateDataListChildRecord(c); });
  }
  fileutil::testStep("receive-mark-row");
  // 8. Only a share this receive marked as taken is set free again.
  if (result == 0 && tookShare) {
    trySetShare(local, 1);
    trySetShare(share, 1);
  }
  return result;
}

// Copies one folder's data set to the share without setting it free: the share stays taken
// out by this computer until the whole set is there and checked.
bool TDataSentakuListCtl::storeOne(const fs::path& local, const fs::path& share, bool quiet) {
  if (!folderExists(share) || !trySetStatus(share, kDataStatusPasting)) {
    if (!quiet)
      showMessage(QStringLiteral("共有サーバー上のデータ領域が削除された可能性があります。\r"
                                 "現在の領域設定情報でデータ領域を作成します。"),
                  PromptIcon::Information);
  }
  fileutil::testStep("store-mark-share");
  QString err = copyData(local, share, "store");
  if (err.isEmpty()) err = sameData(local, share);
  fileutil::testStep("store-verify");
  if (err.isEmpty()) return true;
  // The share keeps its copy (or a set this computer finishes next time) and stays taken out.
  trySetStatus(share, kDataStatusFree);
  trySetShare(share, 2);
  say("failed", QStringLiteral("保管に失敗しました: ") + err);
  if (!quiet)
    showMessage(QStringLiteral("共有データの保管に失敗しました。\r") + err, PromptIcon::Warning);
  return false;
}

int TDataSentakuListCtl::ReturnSharedData(TDataSentakuRec& r, bool quiet) {
  lastShareAction_.clear();
  lastShareOutcome_.clear();
  if (r.PASNAME.empty() || r.LocalPath.empty()) return 0;
  const fs::path share = fileutil::excludeTrailingDelimiter(r.pasnamePath());
  const fs::path local = fileutil::excludeTrailingDelimiter(r.LocalPath);
  const bool merged = r.GASSAN == kGassanMerged || r.GASSAN == kGassanMergedShop;
  const auto refuse = [&](const QString& text, bool box) {
    say("refused", text);
    if (box)
      statusBox(text);
    else if (!quiet)
      showMessage(text, PromptIcon::Warning);
    return 0;
  };

  // Nothing is stored from a local folder that does not hold complete data sets: the share's
  // copy is then the last good one.
  std::vector<fs::path> localChildren = merged ? childFolders(local) : std::vector<fs::path>();
  bool complete = completeDataSet(local);
  for (const fs::path& c : localChildren) complete = complete && completeDataSet(c);
  if (!complete)
    return refuse(
        QStringLiteral("作業フォルダのデータが揃っていないため、共有データの保管を中止します。\r") +
            pathQ(local),
        false);
  // The share must be the one the data set was taken out of: an unmounted share leaves an
  // empty folder where a write would land on the local disk.
  if (const QString gone = shareRootProblem(share, local); !gone.isEmpty())
    return refuse(gone + QStringLiteral("\r共有サーバーに接続してから、もう一度実行して下さい。"),
                  false);
  if (const QString bad = foreignIn({share, local}); !bad.isEmpty()) return refuse(bad, false);
  if (!fileutil::makeFolder(share))
    return refuse(QStringLiteral("\"%1\"の作成に失敗しました。").arg(pathQ(share)), false);
  platform::ShareLock lock;
  if (!lock.acquire(share, environment().computerName)) {
    if (!lock.error().isEmpty())
      return refuse(QStringLiteral("共有フォルダをロックできません（%1）。\r").arg(lock.error()) +
                        pathQ(share),
                    false);
    return refuse(lockRefusal(lock, share), true);
  }
  fileutil::testStep("store-lock");
  // The share's marks, read again under the lock.
  TDataInfomationRec held;
  const bool hasInfo = readInfo(share, held);
  const bool heldHere = hasInfo && heldByThisComputer(held, r.KYOYULOCK);
  if (hasInfo && !heldHere) {
    // This computer's hold has ended: the share was set free (by a store back of this
    // computer that ended before it wrote the row, or by hand) and perhaps taken out again
    // elsewhere. Storing now could overwrite another computer's newer work.
    const bool same = held.ShareStatus != 2 && sameData(local, share).isEmpty();
    r.KYOYULOCK = 0;
    writeRowEvenWhenStopped([&] { return UpdateDataListRecord(r, true); });
    for (TDataListRec& c : r.Children) {
      c.KYOYULOCK = 0;
      writeRowEvenWhenStopped([&] { return UpdateDataListChildRecord(c); });
    }
    trySetShare(local, 1);
    if (same) {
      say("stored", QStringLiteral("保管済みでした"));
      return 1;
    }
    if (held.ShareStatus == 2)
      return refuse(QStringLiteral("共有データは他のコンピュータ（%1）が取得中のため、保管を中止"
                                   "します。\r")
                            .arg(QString::fromStdString(held.ShareComputer)) +
                        pathQ(share),
                    true);
    return refuse(QStringLiteral("共有データはこのコンピュータの取得後に保管し直されているため、"
                                 "保管を中止します。\r共有取得をやり直して下さい。\r") +
                      pathQ(share),
                  true);
  }
  // A share folder created anew (or without information) is this computer's until the copy
  // is complete.
  if (!hasInfo && !trySetShare(share, 2))
    return refuse(QStringLiteral("共有フォルダに書き込めません。\r") + pathQ(share), false);
  if (!storeOne(local, share, quiet)) return 0;

  std::vector<fs::path> aside;
  if (merged) {
    // The share's distributed data are set aside, not deleted, until the local ones are
    // stored completely.
    std::vector<std::pair<fs::path, fs::path>> moved;
    bool ok = true;
    for (const fs::path& sub : childFolders(share)) {
      const fs::path old = share / (std::string(kSetAsidePrefix) + sub.filename().string());
      std::error_code ec;
      fs::remove_all(old, ec);
      fs::rename(sub, old, ec);
      if (ec) {
        ok = false;
        break;
      }
      moved.emplace_back(sub, old);
    }
    for (std::size_t i = 0; ok && i < localChildren.size(); ++i) {
      const fs::path target = share / localChildren[i].filename();
      ok = fileutil::makeFolder(target) && trySetShare(target, 2) &&
           storeOne(localChildren[i], target, true);
    }
    if (!ok) {
      for (const fs::path& c : localChildren) {
        std::error_code ec;
        if (std::none_of(moved.begin(), moved.end(),
                         [&](const auto& a) { return a.first.filename() == c.filename(); }))
          continue;
        fs::remove_all(share / c.filename(), ec);
      }
      for (const auto& a : moved) {
        std::error_code ec;
        fs::rename(a.second, a.first, ec);
      }
      trySetStatus(share, kDataStatusFree);
      trySetShare(share, 2);
      if (lastShareAction_.isEmpty() || lastShareOutcome_ != QLatin1String("failed"))
        say("failed", QStringLiteral("分散データの保管に失敗しました"));
      return 0;
    }
    for (const auto& a : moved) aside.push_back(a.second);
  }
  // Every file is on the share and checked: set it free, the distributed data first and the
  // data set itself last, then this computer's own marks.
  for (const fs::path& c : localChildren) {
    const fs::path target = share / c.filename();
    trySetStatus(target, kDataStatusFree);
    trySetShare(target, 1);
  }
  if (!trySetStatus(share, kDataStatusFree) || !trySetShare(share, 1)) {
    say("failed", QStringLiteral("共有データを空きにできません"));
    return 0;
  }
  fileutil::testStep("store-free");
  for (const fs::path& a : aside) {
    std::error_code ec;
    fs::remove_all(a, ec);
  }
  trySetStatus(local, kDataStatusFree);
  trySetShare(local, 1);
  for (const fs::path& c : localChildren) trySetShare(c, 1);
  fileutil::testStep("store-mark-local");
  r.KYOYULOCK = 0;
  writeRowEvenWhenStopped([&] { return UpdateDataListRecord(r, true); });
  for (TDataListRec& c : r.Children) {
    c.KYOYULOCK = 0;
    writeRowEvenWhenStopped([&] { return UpdateDataListChildRecord(c); });
  }
  say("stored", QStringLiteral("保管しました"));
  return 1;
}

int TDataSentakuListCtl::ReleaseSharedData(TDataSentakuRec& r) {
  lastShareAction_.clear();
  lastShareOutcome_.clear();
  if (r.PASNAME.empty() || r.LocalPath.empty()) return 0;
  const fs::path share = fileutil::excludeTrailingDelimiter(r.pasnamePath());
  const fs::path local = fileutil::excludeTrailingDelimiter(r.LocalPath);
  const auto rowNotReceived = [&] {
    r.KYOYULOCK = 0;
    writeRowEvenWhenStopped([&] { return UpdateDataListRecord(r, true); });
    for (TDataListRec& c : r.Children) {
      c.KYOYULOCK = 0;
      writeRowEvenWhenStopped([&] { return UpdateDataListChildRecord(c); });
    }
    trySetShare(local, 1);
    for (const fs::path& c : childFolders(local)) trySetShare(c, 1);
  };
  if (const QString gone = shareRootProblem(share, local); !gone.isEmpty()) {
    say("failed", gone);
    return 0;
  }
  platform::ShareLock lock;
  if (!lock.acquire(share, environment().computerName)) {
    say("failed", lockRefusal(lock, share));
    return 0;
  }
  TDataInfomationRec held;
  if (!readInfo(share, held) || !heldByThisComputer(held, r.KYOYULOCK)) {
    // Nothing of this computer's to set free: the row only stops claiming the data set.
    rowNotReceived();
    say("released", QStringLiteral("共有データはこのコンピュータの取得中ではありませんでした"));
    return 1;
  }
  // Only marks change, the distributed data first and the data set itself last; every byte
  // of the share stays as it was received.
  for (const fs::path& sub : childFolders(share)) {
    TDataInfomationRec ci;
    if (readInfo(sub, ci) && heldByThisComputer(ci, r.KYOYULOCK)) trySetShare(sub, 1);
  }
  if (!trySetStatus(share, kDataStatusFree) || !trySetShare(share, 1)) {
    say("failed", QStringLiteral("共有データを空きにできません"));
    return 0;
  }
  fileutil::testStep("release-free");
  rowNotReceived();
  say("released", QStringLiteral("保管せずに空きに戻しました"));
  return 1;
}

// --- the exchange for the wizard and the export tool ----------------------------------

bool ISharedDataExchange::IsDamaged(const fs::path& folder) {
  TDataInfomationRec info;
  return readInfo(folder, info) && info.Status == kDataStatusDamaged;
}

std::optional<TSharedPathInfo> TNoSharedData::ConvertPath(const fs::path& dataPath) {
  TSharedPathInfo info;
  info.localPath = dataPath;
  info.sharedPath = dataPath;
  return info;
}

TSharedDataExchange::TSharedDataExchange() = default;
TSharedDataExchange::~TSharedDataExchange() = default;

TDataSentakuListCtl& TSharedDataExchange::ctl() {
  if (!ctl_) ctl_ = std::make_unique<TDataSentakuListCtl>();
  ctl_->ConnectMode = systemDef().connectMode;
  return *ctl_;
}

std::optional<TSharedPathInfo> TSharedDataExchange::ConvertPath(const fs::path& dataPath) {
  TSharedPathInfo info;
  info.localPath = dataPath;
  std::int32_t kyoyu = 0, net = 0;
  if (!ctl().ConvLocalPathToSharePath(dataPath, info.sharedPath, kyoyu, net)) return std::nullopt;
  info.kyoyuLock = kyoyu;
  info.netDrive = net;
  // A received data set whose working copy is gone (deleted after it was found damaged) is
  // received again: the share still holds this computer's last stored state.
  if (net == 1 && kyoyu == 1 && !holdsDatabase(dataPath)) info.kyoyuLock = 0;
  return info;
}

int TSharedDataExchange::Receive(const TSharedPathInfo& info) {
  TDataSentakuRec r;
  if (ctl().PrepareSharedRecord(info.localPath, r) != 1) return 0;
  return ctl().ReceiveSharedData(r, true);
}

int TSharedDataExchange::Send(const TSharedPathInfo& info) {
  TDataSentakuRec r;
  if (ctl().PrepareSharedRecord(info.localPath, r) != 1) return 0;
  return ctl().ReturnSharedData(r, true);
}

int TSharedDataExchange::Release(const TSharedPathInfo& info) {
  TDataSentakuRec r;
  if (ctl().PrepareSharedRecord(info.localPath, r) != 1) return 0;
  return ctl().ReleaseSharedData(r);
}

bool TSharedDataExchange::LastReceiveCopied() const { return ctl_ && ctl_->LastReceiveCopied(); }

std::vector<fs::path> TSharedDataExchange::MemberDataSets(const fs::path& folder) {
  TDataSentakuRec r;
  std::vector<fs::path> out;
  if (ctl().PrepareSharedRecord(folder, r) != 1) return out;
  for (const TDataListRec& c : r.Children)
    if (holdsDatabase(c.LocalPath)) out.push_back(c.LocalPath);
  return out;
}

QString TSharedDataExchange::LastAction() const {
  return ctl_ ? ctl_->LastShareAction() : QString();
}

QString TSharedDataExchange::LastOutcome() const {
  return ctl_ ? ctl_->LastShareOutcome() : QString();
}

bool TSharedDataExchange::IsDamaged(const fs::path& folder) {
  if (ISharedDataExchange::IsDamaged(folder)) return true;
  TDataSentakuRec r;
  return ctl().PrepareSharedRecord(folder, r) == 1 && r.DATA_STATUS == 1;
}
