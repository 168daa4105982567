#pragma once
// One row of the data list in memory, the parent row with its distributed children, and
// the texts the list shows for a data folder's processing status.
//
// Texts read from the system database stay CP932 bytes, as the database holds them; they
// become Unicode only in the dialogs. PASNAME is kept as it is stored except that a path
// written on Windows has its backslashes turned into "/" when it is read.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Date.h"

// Merged-data kinds (GASSAN).
enum : std::uint8_t {
  kGassanNormal = 0,      // 通常データ
  kGassanMerged = 1,      // 合算データ: owns distributed data
  kGassanMergedShop = 2,  // 合算本支店データ: owns distributed data
  kGassanChild = 10,      // 分散データ
};

struct TDataListRec {
  std::int32_t REC = 0;
  std::int32_t ROWNO = 0;  // 0 for a parent row
  std::int32_t GROUPID = 0;
  std::string DATACODE;
  std::string ENTTEXT;
  std::string SHOUGOU;
  std::int32_t NENDO = 0;
  QString PeriodText;  // "yyyy/mm/dd ～ yyyy/mm/dd" (or era dates)
  TDate KISHU;
  TDate KIMATU;
  std::int32_t NETDRIVE = 0;
  std::string PASNAME;  // CP932, backslashes of a Windows path turned into "/"
  std::filesystem::path LocalPath;
  std::int32_t DATATYPE = 0;
  std::int32_t CODETYPE = 0;
  std::int32_t DATALOCK = 0;
  std::int32_t KYOYULOCK = 0;
  std::int32_t TANTOU = 0;
  std::int32_t VER_MAJOR = 0;
  std::int32_t VER_MINOR1 = 0;
  std::int32_t VER_MINOR2 = 0;
  std::string VER_TEXT;
  std::int32_t UPDATE_LOCK = 0;
  std::uint8_t GASSAN = 0;
  std::string DisplayName;
  std::uint8_t DATA_STATUS = 0;  // 1: an operation found the data of the row broken
  std::string YOBI1, YOBI2, YOBI3;
  std::int32_t SpareInt = 0;
  std::string SpareText;

  bool isParentKind() const { return GASSAN != kGassanChild; }
  // The folder PASNAME names, as a native path.
  std::filesystem::path pasnamePath() const;
};

using TDataListArray = std::vector<TDataListRec>;

struct TDataSentakuRec : TDataListRec {
  std::int32_t ChildCount = 0;
  TDataListArray Children;
};

using TDataSentakuRecArray = std::vector<TDataSentakuRec>;
using TDataSentakuRecDispArray = std::vector<std::int32_t>;

// The processing status of a data folder as the list names it; "状態不明" outside 0..10.
QString DataStatusText(int status);

// Whether a folder of this processing status may be chosen: free (1) always, in use (2) in
// client mode as well, where the data server serves several users at once.
bool DataStatusAllowsChoice(int status, bool clientMode);

// ENTTEXT "空き領域" and "新しい領域" mark rows without data, like an empty ENTTEXT.
extern const char* const kFreeAreaName;  // 空き領域 (UTF-8)
extern const char* const kNewAreaName;   // 新しい領域 (UTF-8)
// True for an empty (CP932) name or one of the two names above.
bool IsNoDataName(const std::string& entText);

// "yyyy/mm/dd ～ yyyy/mm/dd", or with the era display on "令和 05/04/01 ～ ...".
QString DataListPeriodText(TDate kishu, TDate kimatu);

// A stored path (CP932 bytes, possibly with backslashes) -> native path, and back. The
// inverse fails (nullopt) for a path that CP932 cannot hold.
std::filesystem::path StoredBytesToPath(const std::string& bytes);
std::string PathToStoredBytes(const std::filesystem::path& path);
// Stored PASNAME bytes with every backslash turned into "/" (trail bytes of double-byte
// characters are left alone).
std::string NormaliseStoredPath(const std::string& bytes);
