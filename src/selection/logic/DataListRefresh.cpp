// "更新" of the data list: the row numbers closed up in client mode, and every row brought in
// line with its folder. Also the changes of the data detail dialog, which reach the same
// places.
#include <QFile>
#include <algorithm>
#include <system_error>

#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "selection/logic/DataSentakuListCtl.h"
#include "selection/logic/DefOperation.h"

namespace fs = std::filesystem;
using selection_detail::runDefOperation;

namespace {

// Folders that a rebuild of the database puts aside beside the data set are no distributed
// data of it.
const char kSetAsidePrefix[] = ".kaldeo-old-";
const char* const kBrokenName = "破損データ";

fs::path dataFileName() { return QFile::encodeName(environment().appInfo.dataFile).toStdString(); }

bool localFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The information of a folder as the data list's refresh takes it: nullopt when it cannot be
// established at all (no file, the database could not be opened to write one, or an error).
std::optional<TDataInfomationRec> readFolderInfo(std::uint8_t mode, const fs::path& folder) {
  TDataInfomation di;
  di.ConnectMode = mode;
  TDataInfomationRec info;
  try {
    if (!di.ReadIniFile(systemDef().hostName, folder, info)) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  if (info.Status == kDataStatusNone) return std::nullopt;
  // Reading may have opened the database to write the file; a file that is still not there
  // gave nothing but defaults, which must not replace what the list knows.
  std::error_code ec;
  if (di.ConnectMode == 0 && !fs::exists(TDataInfomation::InfoFilePath(folder), ec))
    return std::nullopt;
  return info;
}

}  // namespace

bool TDataSentakuListCtl::RenumberList() {
  if (ListKind == 1 || !clientMode()) return true;
  // Each pass closes one missing number; a list has at most as many gaps as its highest
  // number, so the loop ends even if another computer deletes rows meanwhile.
  for (int pass = 0;; ++pass) {
    std::vector<std::int32_t> recs;
    const bool read = runDefOperation(
        "TDataSentakuListCtl.RenumberList", "データリストの更新に失敗しました。", true, true,
        [&](fb::Transaction& tr) {
          fb::Query q(tr);
          q.setSql("SELECT REC FROM " + table_ + " WHERE (REC>0)" +
                   (dataPlace_ > 0 ? " AND (DATAPLACEREC=:DATAPLACEREC)" : "") + " ORDER BY REC");
          if (dataPlace_ > 0) q.paramByName("DATAPLACEREC").setInteger(dataPlace_);
          for (q.execQuery(); !q.eof(); q.next()) recs.push_back(q.fieldByName("REC").asInteger());
          q.close();
        });
    if (!read) return false;
    std::size_t i = 0;
    while (i < recs.size() && recs[i] == static_cast<std::int32_t>(i) + 1) ++i;
    if (i == recs.size()) return true;
    if (pass > recs.back()) return false;
    if (!RenumberDataList(static_cast<std::int32_t>(i))) return false;
  }
}

bool TDataSentakuListCtl::RefreshRow(TDataSentakuRec& r) {
  if (ListKind == 1 || r.DATA_STATUS == 1) return true;
  const auto emptied = [this](TDataListRec& row) {
    const std::int32_t rec = row.REC, rowNo = row.ROWNO, net = row.NETDRIVE;
    const std::uint8_t gassan = row.GASSAN;
    const std::string pas = row.PASNAME;
    InitRecord(row, {});
    row.REC = rec;
    row.ROWNO = rowNo;
    row.GASSAN = gassan;
    row.NETDRIVE = net;
    row.PASNAME = pas;
    row.NENDO = 0;
    if (net == 1) row.ENTTEXT = cp932::encode(QString::fromUtf8(kFreeAreaName));
    row.DisplayName = row.ENTTEXT;
    row.LocalPath = ResolveLocalPath(row);
  };

  if (clientMode()) {
    // -1: the data server could not be asked (reported); the row is left as it is.
    const auto serverHasFile = [](const fs::path& file) -> int {
      int found = -1;
      const std::optional<std::string> text = cp932::tryEncode(QFile::decodeName(file.c_str()));
      if (!text) return 0;
      runDefOperation("TDataSentakuBox.DataListRefresh", "データリストの更新に失敗しました。", true,
                      true, [&](fb::Transaction& tr) {
                        fb::Query q(tr);
                        q.setSql("SELECT WBOOL FROM FILEOPERATION('FEXIST',:FILEPATH1,'')");
                        q.paramByName("FILEPATH1").setString(*text);
                        q.execQuery();
                        found = !q.eof() && q.fieldByName("WBOOL").asInteger() == 1 ? 1 : 0;
                        q.close();
                      });
      return found;
    };
    bool answered = true;
    const auto refreshOne = [&](TDataListRec& row) -> bool {  // false: the row is gone
      if (!answered) return true;
      const int exists = serverHasFile(row.LocalPath / dataFileName());
      if (exists < 0) {
        answered = false;
        return true;
      }
      if (exists == 1) {
        if (const std::optional<TDataInfomationRec> info =
                readFolderInfo(ConnectMode, row.LocalPath)) {
          FillFromDataInfo(*info, row);
          UpdateDataListRecord(row, true);
        }
        return true;
      }
      if (IsNoDataName(row.ENTTEXT)) return true;
      if (row.GASSAN == kGassanChild) {
        DeleteDataListChildRecord(row, false);
        return false;
      }
      emptied(row);
      UpdateDataListRecord(row, true);
      return true;
    };
    try {
      refreshOne(r);
      std::erase_if(r.Children,
                    [&](TDataListRec& c) { return c.DATA_STATUS != 1 && !refreshOne(c); });
    } catch (...) {
      // Reported where it happened; the next row is refreshed all the same.
    }
    r.ChildCount = static_cast<std::int32_t>(r.Children.size());
    return answered;
  }

  try {
    const fs::path folder = ResolveLocalPath(r);
    r.LocalPath = folder;
    if (localFile(folder / dataFileName())) {
      const std::optional<TDataInfomationRec> info = readFolderInfo(ConnectMode, folder);
      if (info && info->Status == kDataStatusDamaged) {
        r.DATA_STATUS = 1;
        UpdateDataListRecord(r, true);
      } else if (info) {
        // The folder's file gets every key back (a name it lacked takes the company name, as
        // reading did), so that lists made from the file alone agree with this row.
        TDataInfomation di;
        di.ConnectMode = ConnectMode;
        try {
          di.WriteDataInfoValue(folder, QStringLiteral("DATASTS"), false,
                                QString::number(info->UpdateLock), QStringLiteral("UPDATE_LOCK"));
          di.WriteDataInfo(folder, QStringLiteral("DATAINFO"), *info);
        } catch (...) {
          // A read-only folder still lists its data.
        }
        FillFromDataInfo(*info, r);
        if (info->GassanKbn <= kGassanMergedShop) r.GASSAN = info->GassanKbn;
        UpdateDataListRecord(r, true);
        if (r.GASSAN == kGassanMerged || r.GASSAN == kGassanMergedShop) {
          DeleteDataListChildRecord(r, true);
          r.Children.clear();
          std::int32_t rowNo = 0;
          for (const fs::path& sub : ListSubFolders(folder, false)) {
            if (sub.filename().string().rfind(kSetAsidePrefix, 0) == 0) continue;
            if (!localFile(sub / dataFileName())) continue;
            TDataListRec c;
            // A shared data set's children are named by their folders on the share.
            const fs::path stored = r.NETDRIVE == 1 ? r.pasnamePath() / sub.filename() : sub;
            InitRecord(c, {});
            c.PASNAME = PathToStoredBytes(stored);
            c.REC = r.REC;
            c.ROWNO = ++rowNo;
            c.NETDRIVE = r.NETDRIVE;
            c.UPDATE_LOCK = r.UPDATE_LOCK;
            c.GASSAN = kGassanChild;
            const std::optional<TDataInfomationRec> ci = readFolderInfo(ConnectMode, sub);
            if (ci) FillFromDataInfo(*ci, c);
            if (!ci || ci->Status == kDataStatusDamaged) {
              if (!ci) {
                c.ENTTEXT = cp932::encode(QString::fromUtf8(kBrokenName));
                c.DisplayName = c.ENTTEXT;
              }
              c.DATA_STATUS = 1;
            }
            c.KYOYULOCK = r.KYOYULOCK;
            c.LocalPath = ResolveLocalPath(c);
            UpdateDataListChildRecord(c);
            r.Children.push_back(c);
          }
        }
      }
    } else if (r.NETDRIVE == 1 && r.KYOYULOCK == 0) {
      // A shared data set that this computer does not hold lives on the share: a missing
      // working copy is no reason to forget it (receiving it copies it again).
    } else {
      if (r.NETDRIVE != 1) {
        std::error_code ec;
        fs::remove(TDataInfomation::InfoFilePath(folder), ec);
      }
      if (!IsNoDataName(r.ENTTEXT)) {
        emptied(r);
        UpdateDataListRecord(r, true);
        DeleteDataListChildRecord(r, true);
        r.Children.clear();
      }
    }
  } catch (...) {
    // Reported where it happened; the next row is refreshed all the same.
  }
  r.ChildCount = static_cast<std::int32_t>(r.Children.size());
  if (r.NETDRIVE == 1 && r.KYOYULOCK == 1 && r.DATA_STATUS == 0) {
    UpdateServerDataListEntry(r, false);
    for (const TDataListRec& c : r.Children)
      if (c.DATA_STATUS == 0) UpdateServerDataListEntry(c, false);
  }
  return true;
}

bool TDataSentakuListCtl::StoreDetailChanges(TDataListRec& r,
                                             const std::optional<std::string>& newName,
                                             std::int32_t updateLock, bool clearStatus,
                                             bool repaired) {
  if (ListKind == 1) return true;
  if (newName) {
    r.ENTTEXT = *newName;
    r.DisplayName = *newName;
  }
  r.UPDATE_LOCK = updateLock;
  if (repaired) r.DATA_STATUS = 0;
  std::exception_ptr failure;
  TDataInfomation info;
  info.ConnectMode = ConnectMode;
  try {
    if (newName)
      info.WriteDataInfoValue(r.LocalPath, QStringLiteral("DATAINFO"), false,
                              cp932::tryDecode(r.ENTTEXT).value_or(QString()),
                              QStringLiteral("DATALISTNAME"));
    info.WriteDataInfoValue(r.LocalPath, QStringLiteral("DATASTS"), false,
                            QString::number(r.UPDATE_LOCK), QStringLiteral("UPDATE_LOCK"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (clearStatus) {
    try {
      info.SetDataStatus(r.LocalPath, kDataStatusFree);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    r.DATALOCK = 0;
  }
  const bool ok = UpdateDataListRecord(r, true);
  // The shared list is what the other computers read; the share folder's information is what
  // a rebuild of that list reads.
  if (ok && r.NETDRIVE == 1 && !clientMode()) UpdateServerDataListEntry(r, true);
  if (failure) std::rethrow_exception(failure);
  return ok;
}
