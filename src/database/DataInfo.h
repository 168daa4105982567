#pragma once
// The data information of a company data folder: who uses it, whether it is locked, taken
// out to a shared server or damaged, and the facts of the data set, so that lists and checks
// need not open the database. In stand-alone mode it is an ini file (CP932) beside the
// database file, named after the company database file with the extension ".ini"; in the
// client/server modes it is assembled from the system database's data list and the data set.
//
// Also here: the product-version list that names data versions, the branch list used by the
// right check, and the writer the data module calls when it opens and closes a data set
// (opening writes status 2 with the operator, closing status 1).
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TDM;
class RegistryFile;

// Processing states of a data folder.
enum : std::uint8_t {
  kDataStatusNone = 0,
  kDataStatusFree = 1,
  kDataStatusInUse = 2,
  kDataStatusLocked = 3,
  kDataStatusSaving = 4,
  kDataStatusRestoring = 5,
  kDataStatusCopying = 6,
  kDataStatusPasting = 7,
  kDataStatusDeleting = 8,
  kDataStatusCreating = 9,
  kDataStatusDamaged = 10,
};

// The data information record. Texts are CP932 bytes, as the database and the file hold them.
struct TDataInfomationRec {
  std::uint8_t Status = kDataStatusFree;  // STATUS
  std::int32_t OpCode = 0;                // OPCODE: full operator code of status 2 or 3
  std::string OperatorName;               // OPERATOR
  // COMPUTER: the computer that opened the data set (status 2; ours, the product family does
  // not write it, so it may be empty). A mark of this computer that no process holds any more
  // is stale; one of another computer is not ours to clear.
  std::string Computer;
  std::uint8_t ShareStatus = 1;   // SHARE_STATUS: 1 on the share and free, 2 taken out
  std::int32_t ShareOpCode = 0;   // SHARE_OPCODE
  std::string ShareOperatorName;  // SHARE_OPERATOR
  // SHARE_COMPUTER: the computer that took the data out (ours; the product family does not
  // write it, so it may be empty).
  std::string ShareComputer;
  std::int32_t UpdateLock = 0;                              // UPDATE_LOCK
  std::string DataListName;                                 // DATALISTNAME (ENTTEXT)
  std::string Code;                                         // CODE (SCODE1)
  std::int32_t DataKbn = 0;                                 // DATAKBN (DATATYPE)
  std::int32_t CodeKbn = 0;                                 // CODEKBN (CODETYPE)
  std::string Shougou;                                      // SHOUGOU
  std::string Kana;                                         // KANA (SKANA)
  std::int32_t Nendo = 0;                                   // NENDO
  std::string Kishu;                                        // KISHU "yyyy/mm/dd"
  std::string Kimatu;                                       // KIMATU "yyyy/mm/dd"
  std::int32_t Tanto = 0;                                   // TANTO
  std::int32_t Siten = 0;                                   // SITEN
  std::int32_t SitenCnt = 0;                                // SITENCNT
  std::int32_t Bumon = 0;                                   // BUMON
  std::int32_t BumonCnt = 0;                                // BUMONCNT
  std::int32_t Siwake = 0;                                  // SIWAKE: valid journal lines
  std::int32_t TotalSiwake = 0;                             // TOTALSIWAKE: all journal lines
  std::int32_t VerMajor = 0, VerMinor1 = 0, VerMinor2 = 0;  // VERSION1 "%d.%d.%d"
  std::string VersionText;                                  // VERSION2
  std::uint8_t GassanKbn = 0;                               // GASSANKBN
  std::int32_t UseMyNumber = 0;                             // USEMYNUMBER
};

// Product versions and their display names ("11版"), sorted by version.
class TSeihinVersionList {
 public:
  struct Entry {
    int major = 0;
    int minor = 0;
    QString name;
  };
  // From the environment: the edition flag and the registry of the installed products.
  TSeihinVersionList();
  // Built-in entries (edition 0 only), then every subkey of baseKey whose name contains
  // productStem (ASCII case folded) with its values "Version" and "Type".
  TSeihinVersionList(int editionFlag, const RegistryFile& registry, const QString& baseKey,
                     const QString& productStem);
  const std::vector<Entry>& entries() const { return entries_; }
  // The display name of major.minor, or "major.minor" itself.
  QString VersionText(int major, int minor) const;

 private:
  void add(int major, int minor, const QString& name);
  std::vector<Entry> entries_;
};

class TDataInfomation {
 public:
  TDataInfomation();
  explicit TDataInfomation(TSeihinVersionList versions);

  // Copied by the user from the system's connection mode; the file operations act only in
  // mode 0 or in a mode above 2.
  std::uint8_t ConnectMode = 0;
  TDataInfomationRec Rec;
  TSeihinVersionList VersionList;

  // The information file of a data folder.
  static std::filesystem::path InfoFilePath(const std::filesystem::path& folder);

  // Reads the record from the connected company database (connecting it with its present
  // parameters when needed). Reports failures and returns false; the server error 335544569
  // propagates.
  bool GetDataInfoRec(TDataInfomationRec& r);
  // Establishes the record of a folder: from its information file (creating the file from
  // the database when only the database exists) or, in client modes, from the data list and
  // the data set. False when the folder has neither file, or is locked by someone (client).
  bool ReadIniFile(const QString& host, const std::filesystem::path& folder, TDataInfomationRec& r);
  // Writes one section ("DATASTS", "DATAINFO") or both (empty) of the record. Throws IniError
  // when the file cannot be saved.
  void WriteDataInfo(const std::filesystem::path& folder, const QString& section,
                     const TDataInfomationRec& r);
  void SetDataStatus(const std::filesystem::path& folder, std::uint8_t status);
  void SetShareStatus(const std::filesystem::path& folder, std::uint8_t status);
  void WriteDataInfoValue(const std::filesystem::path& folder, const QString& section,
                          bool deleteKey, const QString& value, const QString& key);
  void RefreshDataInfo(const std::filesystem::path& folder, const QString& section);
  // Stores the data list name and the update lock of r into the data set (ACCDEF1). Always
  // false; callers do not use the result.
  bool UpdateDataInfomation(const QString& host, const std::filesystem::path& folder,
                            TDataInfomationRec& r);
  // True when the current operator may use the data set of the folder; shows the rights
  // warning when not.
  bool IsUseData(const std::filesystem::path& folder);

  // Reads a record from an information file (defaults for missing keys).
  static TDataInfomationRec ReadInfoFile(const std::filesystem::path& iniPath);

 private:
  bool fileMode() const { return ConnectMode == 0 || ConnectMode > 2; }
  bool readClientMode(const QString& host, const std::filesystem::path& folder,
                      TDataInfomationRec& r);
};

// The branches of the open data set (SISETUMST, non-empty codes), all of them or those an
// operator is licensed for (OPLICENSE). Errors propagate.
std::vector<std::string> LoadSitenList(std::int32_t opCode = 0);

// The data list is updated on closing through this interface, installed by the data list.
class DataListUpdater {
 public:
  virtual ~DataListUpdater() = default;
  virtual void updateDataListEntry(const std::filesystem::path& folder,
                                   const TDataInfomationRec& r) = 0;
};
void setDataListUpdater(DataListUpdater* updater);  // not owned; nullptr removes it

// Installs the data information writer in the data module (opening writes status 2 with the
// current operator, closing writes status 1).
void InstallDataInfoWriter(TDM& dm);
