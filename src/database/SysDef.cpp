/*
 * Loads and saves the logged-on operator's settings in the system database: the SYSDEF row, typed
 * registry values in SYSREG, numbered SYSTEMINI records and remembered screen values in
 * STYLECOLOR. fnGetSysDef fills the shared operatorSettings() record and systemDef().dataPath, and
 * fnPutSysDef collects the same values back into the row, so a load has to come before a save. The
 * work runs on the data module's IBTransactionDEF. Helpers that take a transaction raise their
 * errors, while the outer functions mostly turn them into a report and a false result. Removing
 * the operator's logon entry has its own path, which can reconnect and try again.
 */
#include "database/SysDef.h"

#include <QStringList>
#include <chrono>

#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/Wareki.h"
#include "firebird/Cancel.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/StopSignals.h"

namespace {

// Keys and style names hold Japanese text, so they are bound as CP932 bytes; a key encoded
// differently would not match the row stored under it.
std::string sj(QStringView s) { return cp932::encode(s); }

// Shared by fnGetSysDef and GetSysIni. The text announces the end of the application, but these
// functions only report and return false; acting on it is up to the caller.
const QString kGetSysDefMsg =
    QStringLiteral("システム情報の取得に失敗しました。\rアプリケーションを終了します。");
const QString kPutSysDefMsg =
    QStringLiteral("システム情報の書き込みに失敗しました。\r現在のシステム設定は保存されません。");

// Keys of the registry values this program reads.
constexpr char16_t kServerDataPlaceKey[] = u"サーバのデータの場所";
constexpr char16_t kDataCheckKey[] = u"データ破損チェック区";

// Colours (Windows 0x00BBGGRR) and dictionary switches of a new operator's row.
constexpr std::int32_t kWhite = 16777215;
// 0x00BBBBBB, the same value in all three channels. It also replaces a stored 0 for the second
// gradient colour when a row is loaded.
constexpr std::int32_t kGradient2 = 12303291;
// The column name doubles as the name of the parameter in the INSERT of loadSysDef.
struct NewRowValue {
  const char* column;
  std::int32_t value;
};
// Each entry needs a parameter of the same name in the INSERT of loadSysDef, so a new entry means
// extending both the column list and the VALUES list there. SankakuPlus is not listed because that
// statement sets it to a literal 1.
constexpr NewRowValue kNewRowDefaults[] = {
    {"ColHeaderColor", 15780518},
    {"ColHeaderGradColor1", kWhite},
    {"ColHeaderGradColor2", kGradient2},
    {"ClientColor", kWhite},
    {"ClientColor1", 15794175},
    {"ClientColor2", 14745599},
    {"TotalColor", 13434879},
    {"ActiveColor", 8454143},
    {"NetColor1", 14155735},
    {"NetColor2", 14155735},
    {"PLineColor1", 0},
    {"PLineColor2", 30976},
    {"DICSWITCH", 1},
    {"DicTekAuto", 1},
    {"DicTorAuto", 1},
};
// Dictionary settings a new operator gets in the registry.
constexpr char16_t kDicKeys[][16] = {u"摘要＿辞書開く区分", u"取引先＿辞書開く区分"};

QString decodeLenient(const std::string& bytes) { return cp932::decodeLenient(bytes); }

// "NAME=..." lines of a SYSTEMINI text.
QString lineValue(const QString& text, const QString& name) {
  // Dropping every CR first lets both LF and CR LF end a line.
  const QStringList lines = QString(text).replace(QLatin1Char('\r'), QString()).split(u'\n');
  for (const QString& line : lines) {
    // Only the first "=" separates, and a line without a name before it is skipped. "TEL=a=b"
    // therefore gives "a=b" for TEL. The name is trimmed and compared without regard to case, the
    // value is returned untrimmed, and the first matching line wins.
    const qsizetype eq = line.indexOf(u'=');
    if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1);
  }
  return {};
}

// Reads the record whose number the caller has put in rec.rec. The other fields are cleared first,
// so a record that does not exist comes back as zeros and empty text rather than with old
// contents.
void readSysIni(fb::Transaction& tr, TSystemIniRec& rec) {
  rec.reserve = {};
  rec.sstr.clear();
  fb::Query q(tr);
  q.setSql(
      "SELECT RESERVE1,RESERVE2,RESERVE3,RESERVE4,RESERVE5,SSTR FROM SYSTEMINI\r\n"
      "WHERE REC=:REC");
  q.paramByName("REC").setInteger(rec.rec);
  q.execQuery();
  // Rows are gathered in a copy and taken over only if there was exactly one; with duplicates of
  // the same REC the caller gets the cleared record, not the last row read.
  TSystemIniRec found = rec;
  int rows = 0;
  while (!q.eof()) {
    ++rows;
    for (int i = 0; i < 5; ++i) found.reserve[i] = q.field(i).asInteger();
    found.sstr = q.field(5).asString();
    q.next();
  }
  q.close();
  if (rows == 1) rec = found;
}

// Updates the record or inserts it, decided by a count made in the same transaction. Starting,
// committing and reporting are left to the caller.
void writeSysIni(fb::Transaction& tr, const TSystemIniRec& rec) {
  fb::Query q(tr);
  q.setSql(
      "SELECT COUNT(REC) AS RECCNT FROM SYSTEMINI\r\n"
      "WHERE REC=:REC");
  q.paramByName("REC").setInteger(rec.rec);
  q.execQuery();
  const bool exists = !q.eof() && q.field(0).asInteger() > 0;
  q.close();
  fb::Query w(tr);
  if (exists)
    w.setSql(
        "UPDATE SYSTEMINI SET "
        "RESERVE1=:RESERVE1,RESERVE2=:RESERVE2,RESERVE3=:RESERVE3,RESERVE4=:RESERVE4,RESERVE5=:"
        "RESERVE5,SSTR=:SSTR\r\n"
        "WHERE REC=:REC");
  else
    w.setSql(
        "INSERT INTO SYSTEMINI(REC,RESERVE1,RESERVE2,RESERVE3,RESERVE4,RESERVE5,SSTR)\r\n"
        "VALUES(:REC,:RESERVE1,:RESERVE2,:RESERVE3,:RESERVE4,:RESERVE5,:SSTR)");
  w.paramByName("REC").setInteger(rec.rec);
  // The array counts from 0 and the columns from 1: reserve[0] goes to RESERVE1, reserve[4] to
  // RESERVE5.
  for (int i = 0; i < 5; ++i)
    w.paramByName("RESERVE" + std::to_string(i + 1)).setInteger(rec.reserve[i]);
  w.paramByName("SSTR").setString(rec.sstr);
  w.execQuery();
}

// Rebuilds both maps from the column table, so every listed column has an entry afterwards. A
// column the result does not contain counts as 0 or empty text instead of raising an error.
void copyRow(const fb::Query& q, TSysDefRow& row) {
  row.ints.clear();
  row.texts.clear();
  for (const auto& c : kSysDefColumns) {
    const fb::Field* f = q.findField(c.name);
    if (c.text)
      row.texts[c.name] = f ? f->asString() : std::string();
    else
      row.ints[c.name] = f ? f->asInteger() : 0;
  }
}

// Group 10000 with login 5 gives 100000005. The narrowing to 32 bits holds for group codes up to
// 214747 with login codes below 10000.
std::int32_t currentOpCode() { return static_cast<std::int32_t>(systemDef().operatorCode()); }

// The data path as SYSDEF keeps it: the path's text in CP932.
std::string dataDirText(const std::filesystem::path& p) {
  return cp932::encode(QString::fromStdString(p.string()));
}

// Fills the operator's settings in a fixed order: the row, the values derived from it, the
// SYSTEMINI records, then the registry values. It may insert rows on the way, so the caller has to
// commit even though this is a load.
void loadSysDef(fb::Transaction& tr) {
  TOperatorSettings& s = operatorSettings();
  const std::int32_t opCode = currentOpCode();
  fb::Query q(tr);
  q.setSql("SELECT * FROM SYSDEF WHERE OPCODE=:OPCODE");
  q.paramByName("OPCODE").setInteger(opCode);
  q.execQuery();
  // An operator without a row gets one here, with the default colours and dictionary switches.
  if (q.eof()) {
    q.close();
    fb::Query ins(tr);
    ins.setSql(
        "INSERT INTO SYSDEF(OPCODE,SankakuPlus,ColHeaderColor,ColHeaderGradColor1,"
        "ColHeaderGradColor2,"
        "ClientColor,ClientColor1,ClientColor2,TotalColor,ActiveColor,NetColor1,NetColor2,"
        "PLineColor1,PLineColor2,DICSWITCH,DicTekAuto,DicTorAuto)"
        "VALUES(:OPCODE,1,:ColHeaderColor,:ColHeaderGradColor1,:ColHeaderGradColor2,"
        ":ClientColor,:ClientColor1,:ClientColor2,:TotalColor,:ActiveColor,:NetColor1,:"
        "NetColor2,:PLineColor1,:PLineColor2,:DICSWITCH,:DicTekAuto,:DicTorAuto)");
    ins.paramByName("OPCODE").setInteger(opCode);
    for (const auto& d : kNewRowDefaults) ins.paramByName(d.column).setInteger(d.value);
    ins.execQuery();
    // The read is used for its side effect: it stores "1" under a key that is missing and leaves
    // an existing value alone. The value returned in v is not needed.
    for (const auto* key : kDicKeys) {
      TRegValue v;
      SysRegRead(tr, opCode, key, regtype::kInteger, v, u"1");
    }
    // The same query, with its parameter still set, runs again so that the row is read back from
    // the table, including the columns the INSERT does not name.
    q.execQuery();
  }
  if (q.eof()) throw std::runtime_error("SYSDEF row missing after insert");
  copyRow(q, s.row);
  q.close();

  // A stored 0 counts as "no gradient colour chosen". The replacement goes into the row itself, so
  // the next fnPutSysDef writes it back.
  if (s.row.ints["ColHeaderGradColor1"] == 0) s.row.ints["ColHeaderGradColor1"] = kWhite;
  if (s.row.ints["ColHeaderGradColor2"] == 0) s.row.ints["ColHeaderGradColor2"] = kGradient2;
  // From here on systemDef().dataPath is the live value; the DataDir text in the row is
  // overwritten from it when the settings are saved.
  systemDef().dataPath = storedPathToNative(decodeLenient(s.row.texts["DataDir"]));
  s.lastShareRoot = s.row.texts["ZenkaiDrive"];
  // The cast to unsigned keeps the top bit of a negative column value as an ordinary flag, number
  // 32.
  SplitReserveBits(static_cast<std::uint32_t>(s.row.ints["Reserve2"]), s.reserve2Bits);
  SplitReserveBits(static_cast<std::uint32_t>(s.row.ints["Reserve4"]), s.reserve4Bits);
  // Derived from the bits just split, so it has to follow them. On saving, the choice takes
  // precedence over bits 5 and 6.
  s.reserve4Choice = Reserve4ChoiceOf(s.reserve4Bits);

  TSystemIniRec r10;
  r10.rec = 10;
  readSysIni(tr, r10);
  const QString text = decodeLenient(r10.sstr);
  s.installationName = lineValue(text, QStringLiteral("NAME"));
  s.installationAddress = lineValue(text, QStringLiteral("JYUSHO"));
  s.installationTel = lineValue(text, QStringLiteral("TEL"));
  // Only the first three of the record's five numbers are used here.
  for (int i = 0; i < 3; ++i) s.installationValues[i] = r10.reserve[i];
  TSystemIniRec r20;
  r20.rec = 20;
  readSysIni(tr, r20);
  s.allDataSetting = r20.reserve[0];

  TRegValue v;
  SysRegRead(tr, opCode, kServerDataPlaceKey, regtype::kInteger, v, u"0");
  s.serverDataPlace = RegValueAsInteger(v);
  // Stored under the group's own code instead of the operator's, so all operators of the group
  // share one setting.
  SysRegRead(tr, GroupRegistryOpCode(), kDataCheckKey, regtype::kInteger, v, u"1");
  s.dataCheckSetting = RegValueAsInteger(v);
}

}  // namespace

// This table drives both directions: copyRow reads these columns and fnPutSysDef writes all of
// them. The name serves as column, parameter and map key; true marks a text column, false an
// integer one.
const std::vector<TSysDefColumn> kSysDefColumns = {
    {"DataDir", true},
    {"PrinterName", true},
    {"MFTop", false},
    {"MFLeft", false},
    {"MFWidth", false},
    {"MFHeight", false},
    {"LastMenu", false},
    {"FontName", true},
    {"FontSize", false},
    {"FontStyle", false},
    {"FontCharset", false},
    {"FontHeight", false},
    {"GridResize", false},
    {"ShowHint", false},
    {"GridMaxRow", false},
    {"GridRsiz", false},
    {"ClientColor", false},
    {"ClientColor1", false},
    {"ClientColor2", false},
    {"ClientColor3", false},
    {"ForeColor", false},
    {"BorderColor", false},
    {"ActiveColor", false},
    {"ThruBorderColor", false},
    {"ColHeaderColor", false},
    {"FixedTopColor", false},
    {"RowHeaderColor", false},
    {"FixedLeftColor", false},
    {"TotalColor", false},
    {"NetColor1", false},
    {"NetColor2", false},
    {"PLineColor1", false},
    {"PLineColor2", false},
    {"PreviewZOOM", false},
    {"PanelColor", false},
    {"PanelBackColor", false},
    {"MenuPrintSw", false},
    {"Shouhyou", false},
    {"HojWait", false},
    {"DicSwitch", false},
    {"DicTekAuto", false},
    {"DicTorAuto", false},
    {"DicUsednt", false},
    {"DicType", false},
    {"DicNum1", false},
    {"DicNum2", false},
    {"DicSortType", false},
    {"ColHeaderGradColor1", false},
    {"ColHeaderGradColor2", false},
    {"ShowDataSentaku", false},
    {"ZenkaiDrive", true},
    {"UserPrint", false},
    {"SwkTotal", false},
    {"SwkLine", false},
    {"KingakuPlus", false},
    {"ZeroPrint", false},
    {"SankakuPlus", false},
    {"TEK_AUTOUP", false},
    {"TOR_AUTOUP", false},
    {"Reserve1", false},
    {"Reserve2", false},
    {"Reserve3", false},
    {"Reserve4", false},
    {"Reserve5", false},
    {"SSTR", true},
};

// Looks the column up without adding it, as the map's [] operator would; an unknown column gives
// 0.
std::int32_t TSysDefRow::intValue(const std::string& column) const {
  auto it = ints.find(column);
  return it == ints.end() ? 0 : it->second;
}

std::string TSysDefRow::textValue(const std::string& column) const {
  auto it = texts.find(column);
  return it == texts.end() ? std::string() : it->second;
}

// One record for the whole process, created on the first call. Callers get a reference, so a
// change they make is what fnPutSysDef saves.
TOperatorSettings& operatorSettings() {
  static TOperatorSettings s;
  return s;
}

// Flags are numbered from 1: bits[n] is the bit of value 2^(n-1), and slot 0 stays false. A value
// of 48 (16 + 32) sets bits[5] and bits[6].
void SplitReserveBits(std::uint32_t value, std::array<bool, 33>& bits) {
  bits[0] = false;
  for (int n = 1; n <= 32; ++n) bits[n] = (value >> (n - 1)) & 1u;
}

// The inverse of SplitReserveBits; slot 0 is ignored. bits[1] and bits[5] together give 1 + 16 =
// 17. The shift is unsigned because flag 32 reaches the top bit.
std::uint32_t BuildReserveBits(const std::array<bool, 33>& bits) {
  std::uint32_t v = 0;
  for (int n = 1; n <= 32; ++n)
    if (bits[n]) v |= 1u << (n - 1);
  return v;
}

// Turns two flags into one choice. Flag 5 is asked first, so with both set (value 48) the result
// is 1.
int Reserve4ChoiceOf(const std::array<bool, 33>& bits) {
  if (bits[5]) return 1;
  if (bits[6]) return 2;
  return 0;
}

// Works on a copy and makes flags 5 and 6 follow the choice, so at most one of them is set; the
// other flags pass unchanged. Flags of value 48 with choice 2 give 32, and choice 0 clears both.
std::uint32_t BuildReserve4(const std::array<bool, 33>& bits, int choice) {
  std::array<bool, 33> b = bits;
  b[5] = choice == 1;
  b[6] = choice == 2;
  return BuildReserveBits(b);
}

// Has the form of an operator code with 9999 in the login part: group 10000 gives 100009999.
std::int32_t GroupRegistryOpCode() { return systemDef().groupCode * 10000 + 9999; }

// ---------------------------------------------------------------------------------------

bool fnGetSysDef() {
  TDM& dm = DM();
  fb::Transaction& tr = dm.IBTransactionDEF;
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    loadSysDef(tr);
    scope.commit();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnGetSysDef"), kGetSysDefMsg);
    return false;
  }
  // Reached only after a committed load, so a failed one changes neither the era display nor the
  // provider.
  const TOperatorSettings& s = operatorSettings();
  setEraDisplay(s.eraDisplay());
  // The provider reads the shared record whenever it is asked, so later changes of the setting are
  // seen without installing it again.
  dm.setDataCheckSettingProvider([] { return operatorSettings().dataCheckSetting; });
  return true;
}

bool fnPutSysDef() {
  TDM& dm = DM();
  fb::Transaction& tr = dm.IBTransactionDEF;
  TOperatorSettings& s = operatorSettings();
  try {
    // The UPDATE takes its values from the row alone, so what the program keeps elsewhere during
    // the run is first put back into it.
    s.row.texts["DataDir"] = dataDirText(systemDef().dataPath);
    s.row.texts["ZenkaiDrive"] = s.lastShareRoot;
    s.row.ints["Reserve2"] = static_cast<std::int32_t>(BuildReserveBits(s.reserve2Bits));
    s.row.ints["Reserve4"] =
        static_cast<std::int32_t>(BuildReserve4(s.reserve4Bits, s.reserve4Choice));
    // Builds "UPDATE SYSDEF SET DataDir=:DataDir,PrinterName=:PrinterName,..." from the column
    // table. Only fixed names enter the text; the values are bound as parameters.
    std::string sql = "UPDATE SYSDEF SET ";
    for (std::size_t i = 0; i < kSysDefColumns.size(); ++i) {
      if (i) sql += ",";
      sql += std::string(kSysDefColumns[i].name) + "=:" + kSysDefColumns[i].name;
    }
    sql += " WHERE OPCODE=:OPCODE";
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    fb::Query q(tr);
    q.setSql(sql);
    // A column missing from the row is written as 0 or empty text, which is why the settings must
    // have been loaded before they are saved.
    for (const auto& c : kSysDefColumns) {
      if (c.text)
        q.paramByName(c.name).setString(s.row.textValue(c.name));
      else
        q.paramByName(c.name).setInteger(s.row.intValue(c.name));
    }
    q.paramByName("OPCODE").setInteger(currentOpCode());
    q.execQuery();
    scope.commit();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnPutSysDef"), kPutSysDefMsg);
    return false;
  }
  // Runs after the row has been committed. If it fails, the function returns false although the
  // SYSDEF values are already stored.
  return funcPutSysReg(kServerDataPlaceKey, regtype::kInteger,
                       TRegValue(std::int32_t(s.serverDataPlace)));
}

// Reads a registry value and creates it with the default when it is missing, so a read can write.
// The type stored with the row is not consulted: the caller's typeName decides how the text is
// converted. Errors are raised to the caller.
void SysRegRead(fb::Transaction& tr, std::int32_t opCode, QStringView key, QStringView typeName,
                TRegValue& value, QStringView defaultText) {
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql("SELECT STEXT FROM SYSREG WHERE OPCODE=:OPCODE AND SCODE=:SCODE ");
  q.paramByName("OPCODE").setInteger(opCode);
  q.paramByName("SCODE").setString(sj(key));
  q.execQuery();
  std::string text;
  // An existing row wins even when its text is empty; the default counts only when there is no
  // row.
  if (!q.eof()) {
    text = q.field(0).asString();
    q.close();
  } else {
    q.close();
    text = sj(defaultText);
    fb::Query ins(tr);
    ins.setSql(
        "INSERT INTO SYSREG(OPCODE,SCODE,STYPE,STEXT) VALUES(:OPCODE,:SCODE,:STYPE,:STEXT )");
    ins.paramByName("OPCODE").setInteger(opCode);
    ins.paramByName("SCODE").setString(sj(key));
    ins.paramByName("STYPE").setString(sj(typeName));
    ins.paramByName("STEXT").setString(text);
    ins.execQuery();
  }
  // Done after the insert, so the blank serves only the conversion below and an empty default is
  // stored as empty.
  if (text.empty()) text = " ";
  // Converted before the commit, so a text that raises an error here leaves the scope uncommitted.
  value = RegTextToValue(text, typeName, /*strictBool=*/true);
  jt.commit();
}

// Writes one registry value, inserting the row if needed. An existing row gets only a new text;
// its STYPE stays as first stored, whatever typeName is passed now.
void SysRegWrite(fb::Transaction& tr, std::int32_t opCode, QStringView key, QStringView typeName,
                 const TRegValue& value) {
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql("SELECT COUNT(OPCODE) AS RECCNT FROM SYSREG WHERE OPCODE=:OPCODE AND SCODE=:SCODE");
  q.paramByName("OPCODE").setInteger(opCode);
  q.paramByName("SCODE").setString(sj(key));
  q.execQuery();
  const bool exists = !q.eof() && q.field(0).asInteger() > 0;
  q.close();
  fb::Query w(tr);
  if (exists) {
    w.setSql("UPDATE SYSREG SET STEXT=:STEXT WHERE OPCODE=:OPCODE AND SCODE=:SCODE ");
  } else {
    w.setSql("INSERT INTO SYSREG(OPCODE,SCODE,STYPE,STEXT) VALUES(:OPCODE,:SCODE,:STYPE,:STEXT )");
    w.paramByName("STYPE").setString(sj(typeName));
  }
  w.paramByName("OPCODE").setInteger(opCode);
  w.paramByName("SCODE").setString(sj(key));
  // A value that has no text form is stored as NULL, which keeps it apart from an empty text.
  if (const auto text = RegValueToText(value, typeName))
    w.paramByName("STEXT").setString(*text);
  else
    w.paramByName("STEXT").setNull();
  w.execQuery();
  jt.commit();
}

// A missing key is not a failure: the default is stored and returned with true. False means that
// an error was raised and has been reported.
bool funcGetSysReg(std::int32_t opCode, QStringView key, QStringView typeName, TRegValue& value,
                   QStringView defaultText) {
  try {
    SysRegRead(DM().IBTransactionDEF, opCode, key, typeName, value, defaultText);
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.funcGetSysReg"),
                          QStringLiteral("システム共通変数の取得に失敗しました。"));
    return false;
  }
}

// The same for the logged-on operator, whose code is worked out at each call and so follows a new
// logon.
bool funcGetSysReg(QStringView key, QStringView typeName, TRegValue& value,
                   QStringView defaultText) {
  return funcGetSysReg(currentOpCode(), key, typeName, value, defaultText);
}

bool funcPutSysReg(std::int32_t opCode, QStringView key, QStringView typeName,
                   const TRegValue& value) {
  try {
    SysRegWrite(DM().IBTransactionDEF, opCode, key, typeName, value);
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.funcPutSysReg"),
                          QStringLiteral("システム共通変数の保存に失敗しました。"));
    return false;
  }
}

bool funcPutSysReg(QStringView key, QStringView typeName, const TRegValue& value) {
  return funcPutSysReg(currentOpCode(), key, typeName, value);
}

// The caller sets rec.rec beforehand. True means the read went through, not that the record
// exists: a missing one also gives true, with zeros and empty text.
bool GetSysIni(TSystemIniRec& rec) {
  fb::Transaction& tr = DM().IBTransactionDEF;
  const bool wasActive = tr.active();
  // Inside a transaction someone else has started, the read joins it without committing or
  // catching anything, so that errors reach the code that owns the transaction.
  if (wasActive) {
    readSysIni(tr, rec);
    return true;
  }
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    readSysIni(tr, rec);
    scope.commit();
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.GetSysIni"), kGetSysDefMsg);
    return false;
  }
}

bool SetSysIni(const TSystemIniRec& rec) {
  fb::Transaction& tr = DM().IBTransactionDEF;
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    writeSysIni(tr, rec);
    scope.commit();
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.SetSysIni"), kPutSysDefMsg);
    return false;
  }
}

namespace {

// Raises its errors so that DeleteLogonInfo can choose between repeating, reconnecting and
// reporting. Deleting a row that is already gone is no error, so it can be repeated.
void deleteLogonRow() {
  fb::Transaction& tr = DM().IBTransactionDEF;
  fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  q.setSql("DELETE FROM LOGONUSERLIST WHERE OPCODE=:OPCODE");
  q.paramByName("OPCODE").setInteger(currentOpCode());
  q.execQuery();
  scope.commit();
}

}  // namespace

void DeleteLogonInfo() {
  const QString context = QStringLiteral("TDM.DeleteLogonInfo");
  const QString message = QStringLiteral("ログイン情報の削除に失敗しました。");
  try {
    deleteLogonRow();
    return;
  } catch (const fb::FbError& e) {
    // A stop's cancel can land on the removal itself, as the run ends: the server answered
    // it, so the removal, now a call of the clean-up that no cancel cuts, is made once more.
    if (e.hasCode(fb::gds::cancelled) && platform::stopOrCancelRequested()) {
      try {
        deleteLogonRow();
      } catch (const std::exception& again) {
        // Only the failure of the repeat is reported; the cancelled first attempt leaves no
        // message.
        ReportDatabaseFailure(again, context, message);
      }
      return;
    }
    // A row left behind refuses this operator at every other desk. After a lost connection
    // (a server restart, a network cut) one fresh connection removes it, unless the run is
    // being stopped because the server does not answer at all.
    if (!fb::isLostConnection(e) || (platform::stopRequested() && fb::serverStoppedAnswering())) {
      ReportDatabaseFailure(e, context, message);
      return;
    }
    // Logged without a message box, since the attempts below may still remove the row.
    LogIBError(e, context);
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, context, message);
    return;
  }
  TDM& dm = DM();
  try {
    dm.IBDatabaseDEF.disconnect();
  } catch (const std::exception&) {
    // The dead handle is released all the same.
  }
  // A server that restarts, the usual cause, answers again within seconds: the fresh
  // connection is tried for a short while, a stop ending the tries, before the entry is left
  // to the stale check of the next logon at any desk.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Ends only through a return: after a successful removal, or after reporting the last failure.
  // The time limit is checked after an attempt has failed, so at least one is made.
  for (;;) {
    try {
      dm.fnAccDefConnected({}, false);
      deleteLogonRow();
      AppendLogNote(context +
                    QStringLiteral(": 接続が切れた後、再接続してログイン情報を削除しました。"));
      return;
    } catch (const std::exception& e) {
      // The limit is tested first, so no pause is made once it has passed. A stop during the pause
      // ends the attempts as well.
      if (std::chrono::steady_clock::now() >= until || !platform::sleepUnlessStopped(500)) {
        ReportDatabaseFailure(e, context, message);
        return;
      }
    }
    try {
      dm.IBDatabaseDEF.disconnect();
    } catch (const std::exception&) {
      // As above: a half-made attachment is released all the same.
    }
  }
}

// ---------------------------------------------------------------------------------------

std::string TGamenKeyValue::encodeValues(const std::map<QString, QString>& values) {
  QString text;
  for (const auto& [k, v] : values) {
    QString value = v;
    // A line break ends an entry in the stored text, so each CR and each LF in a value becomes a
    // blank: "a", CR LF, "b" is stored with two blanks between the letters. Names are written as
    // they are and must contain neither "=" nor a line break.
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    text += k + QLatin1Char('=') + value + QStringLiteral("\r\n");
  }
  return cp932::encode(text);
}

std::map<QString, QString> TGamenKeyValue::decodeValues(const std::string& sstr) {
  std::map<QString, QString> out;
  const QString text = decodeLenient(sstr);
  for (QString line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    const qsizetype eq = line.indexOf(u'=');
    // Skips lines without a name, among them the empty piece left after the final line break.
    if (eq <= 0) continue;
    // Cuts at the first "=", so a value may contain more of them: "A=1=2" gives "1=2" for A. When
    // a name occurs twice, the first entry is kept.
    out.emplace(line.left(eq), line.mid(eq + 1));
  }
  return out;
}

// The default stands in only for a name that is absent; a value stored as empty is returned as
// empty.
QString TGamenKeyValue::value(const QString& name, const QString& def) const {
  auto it = values_.find(name);
  return it == values_.end() ? def : it->second;
}

// Changes the values in memory only; Save writes them to the database.
void TGamenKeyValue::setValue(const QString& name, const QString& value) { values_[name] = value; }

bool TGamenKeyValue::Load() {
  fb::Transaction& tr = DM().IBTransactionDEF;
  try {
    fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
    fb::Query q(tr);
    q.setSql(
        "SELECT SSTR FROM STYLECOLOR\r\n"
        "WHERE OPCODE=:OPCODE AND STYLENAME=:STYLENAME");
    q.paramByName("OPCODE").setInteger(currentOpCode());
    q.paramByName("STYLENAME").setString(sj(styleName_));
    q.execQuery();
    // Cleared only once the query has run, so a failing query leaves the previous values in place.
    // Without a stored row the result is an empty set and still true.
    values_.clear();
    if (!q.eof()) values_ = decodeValues(q.field(0).asString());
    q.close();
    jt.commit();
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TGamenKeyValue.Load"),
                          QStringLiteral("前回の画面値の取得に失敗しました。"));
    return false;
  }
}

bool TGamenKeyValue::Save() {
  fb::Transaction& tr = DM().IBTransactionDEF;
  try {
    // Encoded before the scope is opened, so a failure here starts no transaction. The text holds
    // the complete set and replaces the stored one: names not in memory are lost from the row, so
    // Load comes first when they should survive.
    const std::string sstr = encodeValues(values_);
    fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
    fb::Query q(tr);
    q.setSql(
        "SELECT COUNT(OPCODE) AS RECCNT FROM STYLECOLOR\r\n"
        "WHERE OPCODE=:OPCODE AND STYLENAME=:STYLENAME");
    q.paramByName("OPCODE").setInteger(currentOpCode());
    q.paramByName("STYLENAME").setString(sj(styleName_));
    q.execQuery();
    const bool exists = !q.eof() && q.field(0).asInteger() > 0;
    q.close();
    fb::Query w(tr);
    // An existing row keeps its colours (the product's screens own them); only the values
    // change.
    if (exists) {
      w.setSql(
          "UPDATE STYLECOLOR SET SSTR=:SSTR\r\n"
          "WHERE OPCODE=:OPCODE AND STYLENAME=:STYLENAME");
    } else {
      w.setSql(
          "INSERT INTO "
          "STYLECOLOR(OPCODE,STYLENAME,LINECOLOR1,LINECOLOR2,LINECOLOR3,LINECOLOR4,LINECOLOR5,"
          "NETCOLOR1,NETCOLOR2,SSTR)\r\n"
          "VALUES(:OPCODE,:STYLENAME,:LINECOLOR1,:LINECOLOR2,:LINECOLOR3,:LINECOLOR4,:"
          "LINECOLOR5,:NETCOLOR1,:NETCOLOR2,:SSTR)");
      // A new row has no colours from a screen yet, so all seven colour columns start at 0.
      for (int i = 1; i <= 5; ++i) w.paramByName("LINECOLOR" + std::to_string(i)).setInteger(0);
      w.paramByName("NETCOLOR1").setInteger(0);
      w.paramByName("NETCOLOR2").setInteger(0);
    }
    w.paramByName("OPCODE").setInteger(currentOpCode());
    w.paramByName("STYLENAME").setString(sj(styleName_));
    w.paramByName("SSTR").setString(sstr);
    w.execQuery();
    jt.commit();
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TGamenKeyValue.Save"),
                          QStringLiteral("画面値の保存に失敗しました。"));
    return false;
  }
}
