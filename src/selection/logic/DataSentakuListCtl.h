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

// Binds the columns that the data list and the shared server list have in common (PASNAME to
// YOBI3; ENTTEXT and SHOUGOU too when names is set): the two lists describe the same data sets.
void bindDataListColumns(fb::Query& q, const TDataListRec& r, bool names);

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

// True when the folder lies on a share drive (a configured share root or a network mount
// holding the share folder).
bool IsOnNetworkDrive(const std::filesystem::path& folder);
// Text for a LIKE pattern ESCAPE '!' that matches it literally, as CP932 bytes.
std::string EscapeLikeText(const QString& text);
// DRIVELETTER of a share folder: the letter of the share drive it lies on, '\0' for none.
char ShareDriveLetter(const std::filesystem::path& shareFolder);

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
  // Client mode: closes the gaps that deleted rows left in the row numbers of the current
  // table (and place), one RenumberDataList per missing number; rows keep their order.
  bool RenumberList();
  // "更新" of one loaded parent row and its children, from its folder (DataListRefresh.cpp):
  // in client mode each row is refilled from the data server or emptied when its data file
  // is gone; in stand-alone mode a sound information file is written back and refills the
  // row, merged data gets its children rebuilt from the sub-folders (an unreadable child is
  // a broken row "破損データ"), damaged information marks the row broken, and a folder
  // without its data file loses its stale information file and the row its data. A received
  // shared row is then written to the shared list too (errors there are ignored). r and its
  // Children are left as the list now stores them. False when the data server could not be
  // asked whether the data file is there (reported; the row is left alone and the caller
  // stops: a server that does not answer must not empty the list).
  bool RefreshRow(TDataSentakuRec& r);
  // What the data detail dialog changed, stored (DataListRefresh.cpp): a new display name
  // goes into the row, the folder's information ("DATALISTNAME", with "UPDATE_LOCK") and, for
  // a shared data set, the shared list and the share folder's information, so that other
  // computers see it; a cleared status frees the folder and the row's lock; a repaired data
  // set is no longer marked broken. The row is written back. Throws IniError when the
  // folder's information cannot be written (the row is written all the same).
  bool StoreDetailChanges(TDataListRec& r, const std::optional<std::string>& newName,
                          std::int32_t updateLock, bool clearStatus, bool repaired);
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

  // --- the shared server list and the exchange with the share (SharedExchange.cpp) ---

  // The shared server list of a share root into Rows(): operation 0 reads the stored list,
  // 1 rebuilds it from the folders (in memory; the caller fills and stores the rows). Needs
  // ListKind 1. False on error (reported).
  bool ServerExecute(int operation, const std::filesystem::path& shareRoot, bool descending,
                     int sortKey);
  // The row of a share folder in SERVERDATALIST (a child row in CHILD_SERVERDATALIST):
  // duplicates of its PASNAME are removed, then it is updated or inserted; DATALOCK is copied
  // to the local rows of the same share folder. Only for NETDRIVE rows.
  bool UpdateServerDataListRecord(const TDataListRec& r, bool withNames, bool report);
  // The server list of a share root rebuilt from its folders: every folder's and child
  // folder's information (never its database) fills its row, status 10 marks it broken, and
  // the rows are stored and read back sorted. Needs ListKind 1.
  bool RebuildServerList(const std::filesystem::path& shareRoot, bool descending, int sortKey);
  bool UpdateServerDataListChildRecord(const TDataListRec& r, bool withNames, bool report);
  bool DeleteServerDataListChildRecord(const TDataListRec& r, bool all);
  // The server row with names, and the display name and update lock stored into the share
  // folder's information (after a rename or a list refresh).
  // report false: errors are swallowed (the list refresh goes on without the shared list).
  bool UpdateServerDataListEntry(const TDataListRec& r, bool report = true);
  // "sv%.4d": the greatest share folder number of the server list for this share root plus
  // increment; "sv0001" when it cannot be read.
  std::string NextServerFolderName(const std::filesystem::path& shareRoot, int increment);

  // The record of a local working folder with its children; 1, or 0 when it belongs to no
  // row.
  int PrepareSharedRecord(const std::filesystem::path& local, TDataSentakuRec& r);
  // Takes a shared data set out of the share into its local folder: 1 received, 0 not
  // received, -1 refused (in use or broken). quiet shows only the boxes for data in use and
  // broken data. May throw std::runtime_error with the message to show.
  int ReceiveSharedData(TDataSentakuRec& r, bool quiet);
  // Stores a received data set back to the share: 1 stored, 0 not stored.
  int ReturnSharedData(TDataSentakuRec& r, bool quiet);
  // Sets a received data set free again without copying anything back (it was refused right
  // after its receive and never used): the share keeps its bytes. 1 released, 0 not.
  int ReleaseSharedData(TDataSentakuRec& r);
  // Whether the last receive copied the share's files (a data set taken out just now, not a
  // hold of this computer that went on with its local copy).
  bool LastReceiveCopied() const { return lastReceiveCopied_; }
  // What the last receive or return did, in a few words (the export tool reports it).
  const QString& LastShareAction() const { return lastShareAction_; }
  // Its kind: "received", "stored", "refused" (nothing copied, the share as it was) or
  // "failed" (a copy or a mark that did not succeed); empty when nothing was attempted.
  const QString& LastShareOutcome() const { return lastShareOutcome_; }

 private:
  struct RowFields;
  void readRow(fb::Query& q, TDataListRec& r, bool child) const;
  void readRow(const RowFields& f, TDataListRec& r) const;
  void bindPlace(fb::Query& q) const;
  std::string placeLine() const;

  int takeOut(const TDataListRec& r, const std::filesystem::path& share,
              const std::filesystem::path& local, bool quiet, bool& tookShare);
  bool storeOne(const std::filesystem::path& local, const std::filesystem::path& share, bool quiet);
  void say(const char* outcome, const QString& action);

  int dataPlace_ = 0;
  std::string table_ = "DATALIST";
  QString lastShareAction_;
  QString lastShareOutcome_;
  bool lastReceiveCopied_ = false;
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
// Whether the folder's data list row carries that mark: the selection dialog offers no such
// row until the operator clears it in the data's details. Errors propagate.
bool DataListMarksDamaged(const std::filesystem::path& folder);
