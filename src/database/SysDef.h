#pragma once
// The operator's settings and the system records kept in the system database: the SYSDEF
// row of each operator, the typed registry SYSREG, the numbered system records SYSTEMINI, the
// logged-on list LOGONUSERLIST and the remembered screen values of framework dialogs in
// STYLECOLOR. All of it runs on the data module's system database and its transaction
// IBTransactionDEF, joining the caller's transaction when it is active.
//
// Most SYSDEF columns (colours, fonts, print and dictionary switches) serve the accounting
// product's own screens: they are loaded and saved unchanged. The values this program uses are
// published in operatorSettings() and, for the data path, systemDef().dataPath.
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/AccReg.h"

// One SYSTEMINI row.
struct TSystemIniRec {
  std::int32_t rec = 0;
  std::array<std::int32_t, 5> reserve{};  // RESERVE1..RESERVE5
  std::string sstr;                       // CP932
};

// The operator's SYSDEF row, every column as loaded (keys are the column names as listed in
// kSysDefColumns). Text columns hold CP932 bytes.
struct TSysDefRow {
  std::map<std::string, std::int32_t> ints;
  std::map<std::string, std::string> texts;
  std::int32_t intValue(const std::string& column) const;
  std::string textValue(const std::string& column) const;
};

// SYSDEF columns in the order of the save statement; true for a text column.
struct TSysDefColumn {
  const char* name;
  bool text;
};
extern const std::vector<TSysDefColumn> kSysDefColumns;

// The values of the operator's settings that this program uses.
struct TOperatorSettings {
  TSysDefRow row;  // everything, for saving unchanged
  // Bits 1..32 of Reserve2 and Reserve4 (index 0 unused): bit n is set when the value has
  // 2^(n-1) set. Bits 5 and 6 of Reserve4 are one two-way choice (reserve4Choice).
  std::array<bool, 33> reserve2Bits{};
  std::array<bool, 33> reserve4Bits{};
  int reserve4Choice = 0;  // 0 none, 1 bit 5, 2 bit 6

  // The logged-on operator's name (OPNAME, CP932); set by the logon, written into the data
  // information of the data sets the operator opens.
  std::string operatorName;
  std::string lastShareRoot;  // ZenkaiDrive, CP932
  int allDataSetting = 0;     // SYSTEMINI record 20, RESERVE1
  int dataCheckSetting = 1;   // SYSREG "データ破損チェック区" of the group (1 = check)
  int serverDataPlace = 0;    // SYSREG "サーバのデータの場所" of the operator
  // SYSTEMINI record 10: NAME, JYUSHO, TEL of its SSTR lines, and its first three integers.
  QString installationName, installationAddress, installationTel;
  std::array<std::int32_t, 3> installationValues{};

  bool autoShare() const { return reserve4Bits[1]; }              // value 1
  bool autoServerListRefresh() const { return reserve4Bits[2]; }  // value 2
  bool branchDefault() const { return reserve4Bits[4]; }          // value 8
  bool eraDisplay() const { return reserve4Bits[10]; }            // value 512
  void setAutoShare(bool on) { reserve4Bits[1] = on; }
  void setAutoServerListRefresh(bool on) { reserve4Bits[2] = on; }
  void setBranchDefault(bool on) { reserve4Bits[4] = on; }
  void setEraDisplay(bool on) { reserve4Bits[10] = on; }
};

TOperatorSettings& operatorSettings();

// Splitting and rebuilding the reserve words (Reserve4 uses the two-way choice of bits 5/6).
void SplitReserveBits(std::uint32_t value, std::array<bool, 33>& bits);
std::uint32_t BuildReserveBits(const std::array<bool, 33>& bits);
int Reserve4ChoiceOf(const std::array<bool, 33>& bits);
std::uint32_t BuildReserve4(const std::array<bool, 33>& bits, int choice);

// Loads the current operator's settings; creates the operator's row when missing. Publishes
// the data path, the era display switch and the data-check setting. Reports failures
// ("TDM.fnGetSysDef") and returns false; the caller then ends the program.
bool fnGetSysDef();
// Saves the current settings back ("TDM.fnPutSysDef").
bool fnPutSysDef();

// The typed registry of the system database. Like the company settings, but a boolean is
// true only for the text "TRUE" itself. Failures are reported ("TDM.funcGetSysReg" /
// "TDM.funcPutSysReg") and give false; value stays as it was.
bool funcGetSysReg(std::int32_t opCode, QStringView key, QStringView typeName, TRegValue& value,
                   QStringView defaultText);
bool funcGetSysReg(QStringView key, QStringView typeName, TRegValue& value,
                   QStringView defaultText);
bool funcPutSysReg(std::int32_t opCode, QStringView key, QStringView typeName,
                   const TRegValue& value);
bool funcPutSysReg(QStringView key, QStringView typeName, const TRegValue& value);

// The same on an explicit transaction of the system database, without reporting: errors
// propagate (fb::FbError), the transaction discipline is that of the company settings.
void SysRegRead(fb::Transaction& tr, std::int32_t opCode, QStringView key, QStringView typeName,
                TRegValue& value, QStringView defaultText);
void SysRegWrite(fb::Transaction& tr, std::int32_t opCode, QStringView key, QStringView typeName,
                 const TRegValue& value);

// SYSTEMINI record rec.rec. A missing record reads as zeros and an empty text (true). An
// error propagates when the transaction was active before the call; otherwise it is
// reported ("TDM.GetSysIni") and the result is false.
bool GetSysIni(TSystemIniRec& rec);
bool SetSysIni(const TSystemIniRec& rec);

// Removes the current operator's rows from LOGONUSERLIST ("TDM.DeleteLogonInfo").
void DeleteLogonInfo();

// The pseudo operator code of the group-wide registry values.
std::int32_t GroupRegistryOpCode();

// Remembered values of a framework dialog's controls, per operator and style name, kept as
// "name=value" lines in SSTR of STYLECOLOR.
class TGamenKeyValue {
 public:
  explicit TGamenKeyValue(QString styleName) : styleName_(std::move(styleName)) {}
  // Reads the stored values of the current operator; false (reported) on failure.
  bool Load();
  // Stores the values, creating or updating the row; false (reported) on failure.
  bool Save();
  QString value(const QString& name, const QString& def = {}) const;
  void setValue(const QString& name, const QString& value);
  const std::map<QString, QString>& values() const { return values_; }

  // The text form of the values and back (lines "name=value", CRLF).
  static std::string encodeValues(const std::map<QString, QString>& values);
  static std::map<QString, QString> decodeValues(const std::string& sstr);

 private:
  QString styleName_;
  std::map<QString, QString> values_;
};
