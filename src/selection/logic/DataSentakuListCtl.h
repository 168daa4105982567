#pragma once
// The data list controller: builds the local data list with its sort orders and filters,
// reads and writes single rows and child rows, renumbers rows, and converts between a
// local working copy of a shared data set and the folder it was taken from.
//
// Every operation runs on the data module's system database (DEF) and its transaction: it
// starts the transaction only when none is active and ends only what it started, so callers
// may group operations. Database errors are reported (ReportIBError with the operation's
// name and message) and give false, unless a report flag says to pass them on.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "selection/logic/DataListRec.h"

struct TDataInfomationRec;

namespace fb {
class Query;
class Transaction;
}  // namespace fb

// The REC folder (four digits) and child folder of a local data folder
// <root>/data/NNNN[/child].
struct TDataPathSplit {
  std::int32_t rec = 0;
  std::filesystem::path child;  // empty for a parent folder
};
// nullopt when the folder does not have that shape. The folder named DATA (or CB_DATA,
// without regard to case) is looked for right above the four digits, not anywhere up the
// path: a path such as /home/data/.../data/0012 would otherwise be split at the wrong
// "data".
std::optional<TDataPathSplit> SplitDataPath(const std::filesystem::path& folder);

// The local data root that holds the working copies of shared data sets.
std::filesystem::path LocalDataRoot();

// True when the folder lies on a network share mount.
bool IsOnNetworkDrive(const std::filesystem::path& folder);

class TDataSentakuListCtl {
 public:
  TDataSentakuListCtl();

  // 0 stand-alone; 1 client/server and 2 hosted (both "client mode").
  std::uint8_t ConnectMode = 0;
  // 0 local data list, 1 shared server list: every local operation then does nothing.
  std::uint8_t ListKind = 0;
  // 0 all rows, 1 named rows only, 2 unnamed rows only.
  int NameFilter = 0;
  int NendoFilter = 0;        // applied when > 0
  std::string ShougouFilter;  // CP932; applied when not empty

  bool clientMode() const { return ConnectMode != 0; }
  int DataPlace() const { return dataPlace_; }
  const std::string& TableName() const { return table_; }
  // Stand-alone mode always uses place 0 (DATALIST); another place uses DATALIST_EX.
  void SetDataPlace(int place);

  void ClearList();
  const TDataSentakuRecArray& Rows() const { return rows_; }
  TDataSentakuRecArray& Rows() { return rows_; }
  const TDataListArray& ChildRows() const { return children_; }

  // Builds the local list. Sort keys: 0 the caller's ORDER BY text, 1 REC, 2 name, 3 year,
  // 4 period, 5 folder, 6 version, 7 code; keys 2-7 list unnamed rows after the named ones.
  bool Execute(bool excludeReceived, int sortKey, const std::string& customOrder, bool descending);

  // Blank record of a folder: REC 0, current group, NENDO 1, everything else empty.
  void InitRecord(TDataListRec& r, const std::filesystem::path& path) const;
  // Copies a folder's data information into the row (keeping its keys and share flags).
  void FillFromDataInfo(const TDataInfomationRec& info, TDataListRec& r) const;
  // The local folder of a row: PASNAME, or the working copy under the local data root for a
  // shared data set (NETDRIVE 1).
  std::filesystem::path ResolveLocalPath(const TDataListRec& r) const;

  // mode 0 by key (REC, ROWNO for a child), mode 1 by folder (r.PASNAME). False on error;
  // r.REC stays 0 when no row was found.
  bool GetDataListRecord(int mode, TDataListRec& r, bool report);
  bool InsertDataListRecord(TDataListRec& r, bool report);
  bool UpdateDataListRecord(const TDataListRec& r, bool report);
  bool DeleteDataListRecord(const TDataListRec& r);
  // Moves every row after rec down by one.
  bool RenumberDataList(std::int32_t rec);
  bool GetDataListChildRecord(TDataSentakuRec& r);
  bool UpdateDataListChildRecord(const TDataListRec& r);
  bool DeleteDataListChildRecord(const TDataListRec& r, bool all);
  // MAX(REC) + increment of the current table for the group; -1 on failure.
  std::int32_t GetDataFolderName(std::int32_t increment);
  bool IsDataPathToroku(const std::filesystem::path& folder);
  // REC of the first row with this PASNAME; 0 when none or on error.
  std::int32_t FindRecByPath(const std::filesystem::path& folder);
  // The REC a local folder belongs to (0 when none).
  std::int32_t RecOfLocalPath(const std::filesystem::path& folder);

  // The share folder a local working copy was taken from, with its row's flags.
  bool ConvLocalPathToSharePath(const std::filesystem::path& local, std::filesystem::path& share,
                                std::int32_t& kyoyuLock, std::int32_t& netDrive);
  // The row's PASNAME and LocalPath for a folder that is a working copy.
  bool GetLocalPathToData(const std::filesystem::path& folder, TDataListRec& r);

  static std::vector<std::filesystem::path> ListSubFolders(const std::filesystem::path& folder,
                                                           bool namesOnly);

 private:
  struct RowFields;
  void readRow(fb::Query& q, TDataListRec& r, bool child) const;
  void readRow(const RowFields& f, TDataListRec& r) const;
  void bindPlace(fb::Query& q) const;
  std::string placeLine() const;

  int dataPlace_ = 0;
  std::string table_ = "DATALIST";
  TDataSentakuRecArray rows_;
  TDataListArray children_;
};

// The data list update that the data module calls when a data set is closed, and the mark
// of a damaged data folder's row. Installed at start by the wizard and the export tool.
void InstallDataListUpdater();
void RemoveDataListUpdater();
// DATA_STATUS 1 on the data list row of the folder (DATALIST or CHILD_DATALIST). Errors
// propagate.
void MarkDataListDamaged(const std::filesystem::path& folder);
