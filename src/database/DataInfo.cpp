/*
 * Gathers the facts of a company database (name, fiscal year, counts, version) and keeps them,
 * with who has the data open, in an ini file next to it. The writer object at the top is called by
 * TDM as that database opens and closes; it reads through GetDataInfoRec, stores through
 * WriteDataInfo and can pass the record on to the data list. ReadIniFile answers from the ini file
 * in file mode, and otherwise from the system database's data list and then the company database
 * itself. All of this shares TDM's single company connection: a function that opens a folder drops
 * the data set connected before and does not reconnect it. Text fields hold CP932 bytes, not
 * Unicode.
 */
#include "database/DataInfo.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "database/AccInf.h"
#include "database/AccReg.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/ServerFile.h"
#include "database/SysDef.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "platform/RegistryFile.h"
#include "platform/SystemInfo.h"
#include "platform/UserPrompt.h"

namespace {

const QString kDataSts = QStringLiteral("DATASTS");
const QString kDataInfo = QStringLiteral("DATAINFO");
// GetDataInfoRec lets an error with this code escape as an exception; other failures become a
// message and a false return.
constexpr std::int64_t kDsqlError = 335544569;

// Not owned. While it is null, closing a data set skips the data list step without a message.
DataListUpdater* g_dataListUpdater = nullptr;

// A null date becomes an empty string, so an unset fiscal date leaves an empty value in the ini
// file. Otherwise the parts are zero-padded: 1 April 2024 gives "2024/04/01".
QString ymdText(TDate d) {
  if (d.isNull()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d/%02u/%02u", d.year(), d.month(), d.day());
  return QString::fromLatin1(buf);
}

std::filesystem::path databaseFile(const std::filesystem::path& folder) {
  return folder / environment().appInfo.dataFile.toStdString();
}

std::int32_t currentOpCode() { return static_cast<std::int32_t>(systemDef().operatorCode()); }

// A folder on a mounted network share (the stand-in for a mapped network drive).
bool onNetworkDrive(const std::filesystem::path& folder) {
  return platform::isOnNetworkShare(folder);
}

// Returns the stored bytes undecoded. A missing key and an empty value look the same to the
// caller.
std::string readText(const IniFile& ini, const QString& section, const char* key) {
  return ini.readRaw(section, QString::fromLatin1(key)).value_or(std::string());
}

int readInt(const IniFile& ini, const QString& section, const char* key, int def) {
  return ini.readInteger(section, QString::fromLatin1(key), def);
}

void writeInt(IniFile& ini, const QString& section, const char* key, int value) {
  ini.writeInteger(section, QString::fromLatin1(key), value);
}

void writeText(IniFile& ini, const QString& section, const char* key, const std::string& v) {
  ini.writeRaw(section, QString::fromLatin1(key), v);
}

// A name of at most 40 bytes without cutting a double-byte character, trimmed of half-width
// and full-width blanks at both ends.
std::string fitDataListName(const std::string& name) {
  // Steps by whole characters, so the limit may stop short of 40. With 39 single-byte characters
  // followed by a double-byte one, i is 39 and 39 + 2 exceeds 40, so 39 bytes are kept.
  std::size_t i = 0;
  while (i < name.size()) {
    const std::size_t len = cp932::isLeadByte(static_cast<unsigned char>(name[i])) ? 2 : 1;
    if (i + len > 40) break;
    i += len;
  }
  // substr limits the count to the string's length, which matters when the last byte is a lone
  // lead byte and i ends one past the size.
  std::string s = name.substr(0, i);
  // Trimming comes after the cut because the cut can leave a blank at the end; leading blanks have
  // therefore already used up part of the 40 bytes. Bytes that do not decode are taken one per
  // character, and if the trimmed text cannot be encoded again the untrimmed cut is returned.
  QString q = cp932::tryDecode(s).value_or(QString::fromLatin1(s.data(), s.size()));
  while (!q.isEmpty() && (q.front() == u' ' || q.front() == u'\u3000')) q.remove(0, 1);
  while (!q.isEmpty() && (q.back() == u' ' || q.back() == u'\u3000')) q.chop(1);
  return cp932::tryEncode(q).value_or(s);
}

// Connects the company database with its present parameters; true when this did it.
bool ensureConnected(TDM& dm) {
  // The result tells who opened the connection: only a caller that gets true may close it again
  // after a failure. A failed connect throws.
  if (dm.IBDatabaseDAT.connected()) return false;
  dm.IBDatabaseDAT.connect();
  return true;
}

// Carries the facts read at the open over to the close, so that a stand-alone session need not run
// the count queries twice.
class TDataInfoWriter : public DataInfoWriter {
 public:
  void onOpened(TDM& dm, const std::filesystem::path& folder, bool writeFile) override {
    // Cleared before the early return, so facts from an earlier data set cannot outlive an open
    // that reads nothing.
    opened_ = {};
    // Nothing is written and no list updated: the facts would be read for nobody.
    if (!writeFile) return;
    write(folder, writeFile, kDataStatusInUse, currentOpCode(), operatorSettings().operatorName,
          false, nullptr);
    // write() has set opened_.read and opened_.facts as a side effect. The attachment number is
    // taken only now, since it has to identify the connection those facts came from.
    if (opened_.read) {
      opened_.folder = folder;
      opened_.attachment = dm.IBDatabaseDAT.attachmentNumber();
    }
  }
  void onClosing(TDM& dm, const std::filesystem::path& folder, bool writeFile,
                 bool updateDataList) override {
    // The embedded engine holds the file of a stand-alone data set for this process alone:
    // while the attachment that read the facts at the open is still the one connected,
    // nobody else can have changed them, and they need not be read (counted) again.
    const Opened opened = std::exchange(opened_, {});
    // Zero is the value of an Opened that was never filled, so it is ruled out explicitly; two
    // unset numbers must not pass for the same attachment.
    const bool same = opened.read && systemDef().connectMode == 0 && opened.folder == folder &&
                      opened.attachment != 0 &&
                      opened.attachment == dm.IBDatabaseDAT.attachmentNumber();
    // Closing clears the operator: code 0 makes WriteDataInfo leave out the operator keys. A null
    // facts pointer makes write() query the database again.
    write(folder, writeFile, kDataStatusFree, 0, std::string(), updateDataList,
          same ? &opened.facts : nullptr);
  }

 private:
  // Valid only when read is true; folder and attachment are filled in after a successful read.
  struct Opened {
    bool read = false;
    std::filesystem::path folder;
    std::uint64_t attachment = 0;
    TDataInfomationRec facts;
  };
  Opened opened_;

  // Builds one record and sends it to the ini file, the data list or both. With known set the
  // database is not touched; otherwise GetDataInfoRec reads it, reconnecting with the present
  // parameters if necessary.
  void write(const std::filesystem::path& folder, bool writeFile, std::uint8_t status,
             std::int32_t opCode, const std::string& opName, bool updateDataList,
             const TDataInfomationRec* known) {
    TDataInfomation di;
    di.ConnectMode = systemDef().connectMode;
    TDataInfomationRec r;
    const bool read = known ? true : di.GetDataInfoRec(r);
    if (known) r = *known;
    // The copy is taken before the status and operator are filled in below. At the close those
    // fields are set anew, so only the facts from the database are reused.
    if (!known && status == kDataStatusInUse) {
      opened_.read = read;
      if (read) opened_.facts = r;
    }
    // Set even when the read failed, because the status section is written in that case too.
    r.Status = status;
    r.OpCode = opCode;
    r.OperatorName = opName;
    r.Computer.clear();
    if (status == kDataStatusInUse) {
      const QString computer = environment().computerName;
      r.Computer = cp932::tryEncode(computer).value_or(computer.toLatin1().toStdString());
    }
    if (writeFile) {
      // The share state is not in the database; the file's own entry is kept so that
      // opening and closing a data set taken out to a share does not mark it as returned.
      const TDataInfomationRec old =
          TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder));
      r.ShareStatus = old.ShareStatus;
      r.ShareOpCode = old.ShareOpCode;
      r.ShareOperatorName = old.ShareOperatorName;
      r.ShareComputer = old.ShareComputer;
      // When the facts could not be read (already reported), only the status is written and
      // the facts in the file stay as they were.
      di.WriteDataInfo(folder, read ? QString() : kDataSts, r);
    }
    // Requires a successful read: an entry built after a failed one would replace good list data
    // with blank or partial facts.
    if (updateDataList && read && g_dataListUpdater)
      g_dataListUpdater->updateDataListEntry(folder, r);
  }
};

// Lives for the whole run, as TDM keeps only a pointer to it and does not own it.
TDataInfoWriter g_writer;

}  // namespace

// ---------------------------------------------------------------------------------------

TSeihinVersionList::TSeihinVersionList()
    : TSeihinVersionList(environment().appInfo.editionFlag, RegistryFile(),
                         environment().appInfo.regKey, environment().appInfo.zaimuRegKey) {}

// Collects version names from two sources. The fixed names go in first for edition 0, and add()
// keeps the first entry for a version, so they win over the registry. A matching subkey with
// Version "3.0.12" yields major 3, minor 0 and the name in Type; for edition 0 that pair already
// exists and the registry name is ignored.
TSeihinVersionList::TSeihinVersionList(int editionFlag, const RegistryFile& registry,
                                       const QString& baseKey, const QString& productStem) {
  if (editionFlag == 0) {
    add(1, 0, QStringLiteral("09版"));
    add(2, 0, QStringLiteral("10版"));
    add(3, 0, QStringLiteral("11版"));
  }
  if (!baseKey.isEmpty() && !productStem.isEmpty()) {
    for (const QString& sub : registry.subKeys(baseKey)) {
      if (!sub.contains(productStem, Qt::CaseInsensitive)) continue;
      const QString key = baseKey + QLatin1Char('\\') + sub;
      const QStringList parts = registry.readString(key, QStringLiteral("Version"))
                                    .value_or(QString())
                                    .split(QLatin1Char('.'));
      // A missing Version value splits into fewer than two parts and is skipped here, as is a
      // version without a dot. Non-numeric parts are dropped by the check below.
      if (parts.size() < 2) continue;
      bool ok1 = false, ok2 = false;
      const int major = parts[0].trimmed().toInt(&ok1);
      const int minor = parts[1].trimmed().toInt(&ok2);
      if (!ok1 || !ok2) continue;
      add(major, minor, registry.readString(key, QStringLiteral("Type")).value_or(QString()));
    }
  }
  // Orders by major, then minor. add() has already removed duplicates, and VersionText searches
  // the whole list, so lookups do not depend on this order.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  });
}

// The first name given for a major and minor pair stays; later ones are dropped silently.
void TSeihinVersionList::add(int major, int minor, const QString& name) {
  for (const auto& e : entries_)
    if (e.major == major && e.minor == minor) return;
  entries_.push_back({major, minor, name});
}

// An unlisted version falls back to its numbers, so 4 and 1 give "4.1".
QString TSeihinVersionList::VersionText(int major, int minor) const {
  for (const auto& e : entries_)
    if (e.major == major && e.minor == minor) return e.name;
  return QStringLiteral("%1.%2").arg(major).arg(minor);
}

// ---------------------------------------------------------------------------------------

TDataInfomation::TDataInfomation() = default;
TDataInfomation::TDataInfomation(TSeihinVersionList versions) : VersionList(std::move(versions)) {}

// The ini file takes the data file's name with its extension replaced, so each data folder has
// exactly one.
std::filesystem::path TDataInfomation::InfoFilePath(const std::filesystem::path& folder) {
  std::filesystem::path file = environment().appInfo.dataFile.toStdString();
  file.replace_extension(".ini");
  return folder / file;
}

// Fills r from the company database that is connected now, or reconnects it with its present
// parameters. After success a connection opened here stays open for the caller. After a failure r
// may be partly filled, so the return value decides whether the facts count.
bool TDataInfomation::GetDataInfoRec(TDataInfomationRec& r) {
  r = TDataInfomationRec();
  TDM& dm = DM();
  fb::Transaction& tr = dm.IBTransactionDAT;
  bool connectedHere = false;
  try {
    connectedHere = ensureConnected(dm);
    // One scope covers all the reads below; leaving it by an exception rolls the transaction back.
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    {
      fb::Query q(tr);
      q.setSql(
          "SELECT "
          "ENTTEXT,DATATYPE,CODETYPE,SCODE1,SKANA,SHOUGOU,TANTOU,NENDO,KISHU,KIMATU,SITEN,BUMON,"
          "DATALOCK FROM ACCDEF1\r\n"
          "WHERE REC=1");
      q.execQuery();
      // A missing row is not an error: the fields keep their defaults and the read goes on.
      if (!q.eof()) {
        r.DataListName = q.fieldByName("ENTTEXT").asString();
        r.DataKbn = q.fieldByName("DATATYPE").asInteger();
        r.CodeKbn = q.fieldByName("CODETYPE").asInteger();
        r.Code = q.fieldByName("SCODE1").asString();
        r.Kana = q.fieldByName("SKANA").asString();
        r.Shougou = q.fieldByName("SHOUGOU").asString();
        r.Tanto = q.fieldByName("TANTOU").asInteger();
        r.Nendo = q.fieldByName("NENDO").asInteger();
        r.Kishu = ymdText(q.fieldByName("KISHU").asDate()).toStdString();
        r.Kimatu = ymdText(q.fieldByName("KIMATU").asDate()).toStdString();
        r.Siten = q.fieldByName("SITEN").asInteger();
        r.Bumon = q.fieldByName("BUMON").asInteger();
        r.UpdateLock = q.fieldByName("DATALOCK").asInteger();
      }
      q.close();
    }
    TRegValue v;
    funcGetAccReg(tr, u"基本設定", u"合算データ区分", regtype::kInteger, v, u"0");
    r.GassanKbn = static_cast<std::uint8_t>(RegValueAsInteger(v));
    {
      fb::Query q(tr);
      q.setSql(
          "SELECT MAJOR,MINOR1,MINOR2 FROM ACCVERSION\r\n"
          "WHERE REC=1\r\n"
          "ORDER BY MAJOR,MINOR1,MINOR2");
      q.execQuery();
      // Only the first row is used, so if several match, the lowest version in the ascending order
      // wins.
      if (!q.eof()) {
        r.VerMajor = q.field(0).asInteger();
        r.VerMinor1 = q.field(1).asInteger();
        r.VerMinor2 = q.field(2).asInteger();
        // The name is looked up by major and first minor only; the second minor number is just
        // stored.
        r.VersionText = cp932::encode(VersionList.VersionText(r.VerMajor, r.VerMinor1));
      }
      q.close();
    }
    const auto count = [&](const char* sql) {
      fb::Query q(tr);
      q.setSql(sql);
      q.execQuery();
      const std::int32_t n = q.eof() ? 0 : q.field(0).asInteger();
      q.close();
      return n;
    };
    // Branches, and departments below, are counted only when the data set has them switched on.
    // Otherwise the count keeps its default and the query is saved.
    if (r.Siten > 0)
      r.SitenCnt = count(
          "SELECT COUNT(SCODE) AS RECCNT FROM SISETUMST\r\n"
          "WHERE SCODE <> ''");
    if (r.Bumon > 0)
      r.BumonCnt = count(
          "SELECT COUNT(BCODE) AS RECCNT FROM BUMONMST\r\n"
          "WHERE BCODE <> ''");
    // One transaction: the count of valid lines is the first part of the total.
    r.TotalSiwake = GetSiwakeCount("", &r.Siwake);
    funcGetAccReg(tr, u"基本設定", u"＃USE", regtype::kInteger, v, u"0");
    r.UseMyNumber = RegValueAsInteger(v);
    scope.commit();
    return true;
  } catch (const std::exception& e) {
    const auto* fe = dynamic_cast<const fb::FbError*>(&e);
    // Rethrown without a message, so callers must be ready for an exception as well as for false.
    if (fe && fe->gdsCode() == kDsqlError) throw;
    ReportDatabaseFailure(e, QStringLiteral("TDataInfomation.GetDataInfoRec"),
                          QStringLiteral("基本情報の取得に失敗しました。\r(iniファイル)"));
    // Closes only what this call opened; a connection the program already held is left alone. A
    // failing disconnect is swallowed because the original error has been reported.
    if (connectedHere) {
      try {
        dm.IBDatabaseDAT.disconnect();
      } catch (...) {
      }
    }
    return false;
  }
}

// Every key has a fallback, so an incomplete file still gives a full record: both status values
// default to 1, other numbers to 0 and texts to empty.
TDataInfomationRec TDataInfomation::ReadInfoFile(const std::filesystem::path& iniPath) {
  TDataInfomationRec r;
  const IniFile ini(iniPath);
  r.Status = static_cast<std::uint8_t>(readInt(ini, kDataSts, "STATUS", 1));
  r.OpCode = readInt(ini, kDataSts, "OPCODE", 0);
  r.OperatorName = readText(ini, kDataSts, "OPERATOR");
  r.Computer = readText(ini, kDataSts, "COMPUTER");
  r.ShareStatus = static_cast<std::uint8_t>(readInt(ini, kDataSts, "SHARE_STATUS", 1));
  r.ShareOpCode = readInt(ini, kDataSts, "SHARE_OPCODE", 0);
  r.ShareOperatorName = readText(ini, kDataSts, "SHARE_OPERATOR");
  r.ShareComputer = readText(ini, kDataSts, "SHARE_COMPUTER");
  r.UpdateLock = readInt(ini, kDataSts, "UPDATE_LOCK", 0);
  r.DataListName = readText(ini, kDataInfo, "DATALISTNAME");
  r.Code = readText(ini, kDataInfo, "CODE");
  r.DataKbn = readInt(ini, kDataInfo, "DATAKBN", 0);
  r.CodeKbn = readInt(ini, kDataInfo, "CODEKBN", 0);
  r.Shougou = readText(ini, kDataInfo, "SHOUGOU");
  r.Kana = readText(ini, kDataInfo, "KANA");
  r.Nendo = readInt(ini, kDataInfo, "NENDO", 0);
  r.Kishu = readText(ini, kDataInfo, "KISHU");
  r.Kimatu = readText(ini, kDataInfo, "KIMATU");
  r.Tanto = readInt(ini, kDataInfo, "TANTO", 0);
  r.Siten = readInt(ini, kDataInfo, "SITEN", 0);
  r.SitenCnt = readInt(ini, kDataInfo, "SITENCNT", 0);
  r.Bumon = readInt(ini, kDataInfo, "BUMON", 0);
  r.BumonCnt = readInt(ini, kDataInfo, "BUMONCNT", 0);
  r.Siwake = readInt(ini, kDataInfo, "SIWAKE", 0);
  r.TotalSiwake = readInt(ini, kDataInfo, "TOTALSIWAKE", 0);
  const QStringList ver =
      QString::fromLatin1(readText(ini, kDataInfo, "VERSION1").c_str()).split(QLatin1Char('.'));
  std::int32_t* parts[3] = {&r.VerMajor, &r.VerMinor1, &r.VerMinor2};
  // Accepts fewer than three parts: "3.1" sets the first two and leaves the third at its default.
  // A part that is no number becomes 0.
  for (int i = 0; i < 3 && i < ver.size(); ++i) *parts[i] = ver[i].trimmed().toInt();
  r.VersionText = readText(ini, kDataInfo, "VERSION2");
  r.GassanKbn = static_cast<std::uint8_t>(readInt(ini, kDataInfo, "GASSANKBN", 0));
  r.UseMyNumber = readInt(ini, kDataInfo, "USEMYNUMBER", 0);
  // Keeps the record from having a blank list name whenever Shougou is filled.
  if (r.DataListName.empty()) r.DataListName = r.Shougou;
  return r;
}

// The return value and r.Status must be read together. In file mode false means that neither
// database nor ini file exists, while a database that would not open gives true with
// kDataStatusNone. In client mode false means locked, or that the system database could not be
// reached.
bool TDataInfomation::ReadIniFile(const QString& host, const std::filesystem::path& folder,
                                  TDataInfomationRec& r) {
  r = TDataInfomationRec();
  if (folder.empty()) return true;
  if (!fileMode()) return readClientMode(host, folder, r);

  std::error_code ec;
  const bool hasDb = std::filesystem::exists(databaseFile(folder), ec);
  const bool hasIni = std::filesystem::exists(InfoFilePath(folder), ec);
  if (!hasDb && !hasIni) return false;
  // A database without an ini file is opened and closed once with "write data information" set, so
  // that the installed writer creates the file read below. On a network share this is not done,
  // and the read falls back to its defaults.
  if (hasDb && !hasIni && !onNetworkDrive(folder)) {
    TDM& dm = DM();
    if (!dm.fnAccDatConnected(host, folder, true)) {
      r.Status = kDataStatusNone;
      return true;
    }
    dm.fnAccDatDisconnected(folder, true, false);
  }
  r = ReadInfoFile(InfoFilePath(folder));
  return true;
}

// Asks the data list for a lock first and opens the company database only when there is none, so a
// locked data set is not touched.
bool TDataInfomation::readClientMode(const QString& host, const std::filesystem::path& folder,
                                     TDataInfomationRec& r) {
  TDM& dm = DM();
  const QString upper = QString::fromStdString(folder.string()).toUpper();
  // The data list of the standard data place is DATALIST; any other place has its own.
  const QString sep =
      QString::fromStdString(std::string(1, std::filesystem::path::preferred_separator));
  // The name must stand as a whole folder with something below it: "/srv/data/0001" becomes
  // "/SRV/DATA/0001" and matches "/DATA/", whereas a path ending in "/data" does not.
  const bool standard = upper.contains(sep + QStringLiteral("DATA") + sep) ||
                        upper.contains(QStringLiteral("\\DATA\\"));
  // A table name cannot be bound as a parameter, so one of two fixed names is joined into the SQL
  // text; the path and group are bound.
  const std::string table = standard ? "DATALIST" : "DATALIST_EX";
  bool defConnectedHere = false;
  try {
    // Remembers whether the system database was opened here, since the program's own long-lived
    // attachment must survive this call.
    if (!dm.IBDatabaseDEF.connected()) {
      if (!dm.fnAccDefConnected(host)) return false;
      defConnectedHere = true;
    }
  } catch (...) {
    return false;
  }
  fb::Transaction& tr = dm.IBTransactionDEF;
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    fb::Query q(tr);
    // The LEFT JOIN keeps a lock row even if its operator has no match in OPERATOR; an inner join
    // would make such a lock look free.
    q.setSql(
        "SELECT D.DATALOCK,O.OPCODE,O.OPNAME,"
        "D.ENTTEXT,D.DATACODE,D.DATATYPE,D.CODETYPE,D.SHOUGOU,D.NENDO,D.KISHU,D.KIMATU,D.TANTOU,"
        "D.UPDATE_LOCK,D.VER_TEXT "
        "FROM " +
        table +
        " D "
        "LEFT JOIN OPERATOR O ON(D.GROUPID=O.GROUPID AND D.DATALOCK=O.OPCODE) "
        "WHERE (D.DATALOCK<>0)AND(UPPER(D.PASNAME)=:PASNAME)AND(D.GROUPID=:GROUPID)");
    q.paramByName("PASNAME").setString(cp932::encode(upper));
    q.paramByName("GROUPID").setInteger(systemDef().groupCode);
    q.execQuery();
    // Any row means locked. If several match, the last one supplies the details.
    while (!q.eof()) {
      r.Status = kDataStatusLocked;
      // Combines group and operator in one number: operator 12 of group 3 gives 30012.
      r.OpCode = q.fieldByName("OPCODE").asInteger() + systemDef().groupCode * 10000;
      r.OperatorName = q.fieldByName("OPNAME").asString();
      r.DataListName = q.fieldByName("ENTTEXT").asString();
      r.Code = q.fieldByName("DATACODE").asString();
      r.DataKbn = q.fieldByName("DATATYPE").asInteger();
      r.CodeKbn = q.fieldByName("CODETYPE").asInteger();
      r.Shougou = q.fieldByName("SHOUGOU").asString();
      r.Nendo = q.fieldByName("NENDO").asInteger();
      r.Kishu = ymdText(q.fieldByName("KISHU").asDate()).toStdString();
      r.Kimatu = ymdText(q.fieldByName("KIMATU").asDate()).toStdString();
      r.Tanto = q.fieldByName("TANTOU").asInteger();
      r.UpdateLock = q.fieldByName("UPDATE_LOCK").asInteger();
      r.VersionText = q.fieldByName("VER_TEXT").asString();
      q.next();
    }
    q.close();
    scope.commit();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDataInfomation.ReadIniFile"),
                          QStringLiteral("ロック情報の取得に失敗しました。"));
  }
  // Run on both ways out below, and does nothing if the system database was already connected.
  const auto releaseDef = [&] {
    if (defConnectedHere) {
      try {
        dm.IBDatabaseDEF.disconnect();
      } catch (...) {
      }
    }
  };
  if (r.Status == kDataStatusLocked) {
    releaseDef();
    return false;
  }
  if (dm.fnAccDatConnected(host, folder, false)) {
    // The order matters. GetDataInfoRec resets r, so the status is set after it, and this
    // program's own attachment is closed before AccDatInConnection asks, or it would be counted as
    // a user of the file.
    GetDataInfoRec(r);
    dm.fnAccDatDisconnected(folder, false, false);
    r.Status = dm.AccDatInConnection(1, host, false, folder) ? kDataStatusInUse : kDataStatusFree;
  } else {
    r.Status = kDataStatusNone;
  }
  releaseDef();
  return true;
}

// An empty section name writes both sections, a known name only that one, and the other keeps its
// content. A written section is erased first, so keys left out below disappear from the file
// instead of keeping old values.
void TDataInfomation::WriteDataInfo(const std::filesystem::path& folder, const QString& section,
                                    const TDataInfomationRec& r) {
  if (!fileMode() || folder.empty()) return;
  Rec = r;
  IniFile ini(InfoFilePath(folder));
  // Holds the changes back until the single save at the end.
  ini.setAutoSave(false);
  if (section.isEmpty() || section.compare(kDataSts, Qt::CaseInsensitive) == 0) {
    ini.eraseSection(kDataSts);
    writeInt(ini, kDataSts, "STATUS", r.Status);
    // Since the section was erased, skipping these keys for code 0 is what removes the previous
    // operator from the file.
    if (r.OpCode != 0) {
      writeInt(ini, kDataSts, "OPCODE", r.OpCode);
      writeText(ini, kDataSts, "OPERATOR", r.OperatorName);
    }
    if (r.Status == kDataStatusInUse && !r.Computer.empty())
      writeText(ini, kDataSts, "COMPUTER", r.Computer);
    writeInt(ini, kDataSts, "SHARE_STATUS", r.ShareStatus);
    if (r.ShareOpCode != 0) {
      writeInt(ini, kDataSts, "SHARE_OPCODE", r.ShareOpCode);
      writeText(ini, kDataSts, "SHARE_OPERATOR", r.ShareOperatorName);
    }
    if (r.ShareStatus == 2 && !r.ShareComputer.empty())
      writeText(ini, kDataSts, "SHARE_COMPUTER", r.ShareComputer);
    writeInt(ini, kDataSts, "UPDATE_LOCK", r.UpdateLock);
  }
  if (section.isEmpty() || section.compare(kDataInfo, Qt::CaseInsensitive) == 0) {
    ini.eraseSection(kDataInfo);
    writeText(ini, kDataInfo, "DATALISTNAME", r.DataListName);
    writeText(ini, kDataInfo, "CODE", r.Code);
    writeInt(ini, kDataInfo, "DATAKBN", r.DataKbn);
    writeInt(ini, kDataInfo, "CODEKBN", r.CodeKbn);
    writeText(ini, kDataInfo, "SHOUGOU", r.Shougou);
    writeText(ini, kDataInfo, "KANA", r.Kana);
    writeInt(ini, kDataInfo, "NENDO", r.Nendo);
    writeText(ini, kDataInfo, "KISHU", r.Kishu);
    writeText(ini, kDataInfo, "KIMATU", r.Kimatu);
    writeInt(ini, kDataInfo, "TANTO", r.Tanto);
    writeInt(ini, kDataInfo, "SITEN", r.Siten);
    writeInt(ini, kDataInfo, "SITENCNT", r.SitenCnt);
    writeInt(ini, kDataInfo, "BUMON", r.Bumon);
    writeInt(ini, kDataInfo, "BUMONCNT", r.BumonCnt);
    writeInt(ini, kDataInfo, "SIWAKE", r.Siwake);
    writeInt(ini, kDataInfo, "TOTALSIWAKE", r.TotalSiwake);
    // ReadInfoFile splits this at the dots again, so the three numbers must stay in this order, as
    // in "3.0.12".
    writeText(ini, kDataInfo, "VERSION1",
              std::to_string(r.VerMajor) + "." + std::to_string(r.VerMinor1) + "." +
                  std::to_string(r.VerMinor2));
    writeText(ini, kDataInfo, "VERSION2", r.VersionText);
    writeInt(ini, kDataInfo, "GASSANKBN", r.GassanKbn);
    writeInt(ini, kDataInfo, "USEMYNUMBER", r.UseMyNumber);
  }
  ini.save();
}

// Changes a single key and ignores value when deleting. Unlike its neighbours it calls no save()
// and depends on the auto-save setting IniFile starts with.
void TDataInfomation::WriteDataInfoValue(const std::filesystem::path& folder,
                                         const QString& section, bool deleteKey,
                                         const QString& value, const QString& key) {
  if (!fileMode()) return;
  IniFile ini(InfoFilePath(folder));
  if (deleteKey)
    ini.deleteKey(section, key);
  else
    ini.writeString(section, key, value);
}

// Edits single keys instead of rewriting the section as WriteDataInfo does, so the share state and
// the update lock stay in the file.
void TDataInfomation::SetDataStatus(const std::filesystem::path& folder, std::uint8_t status) {
  if (!fileMode()) return;
  IniFile ini(InfoFilePath(folder));
  ini.setAutoSave(false);
  writeInt(ini, kDataSts, "STATUS", status);
  if (status == kDataStatusFree) {
    ini.deleteKey(kDataSts, QStringLiteral("OPCODE"));
    ini.deleteKey(kDataSts, QStringLiteral("OPERATOR"));
    ini.deleteKey(kDataSts, QStringLiteral("COMPUTER"));
  } else {
    writeInt(ini, kDataSts, "OPCODE", currentOpCode());
    writeText(ini, kDataSts, "OPERATOR", operatorSettings().operatorName);
  }
  ini.save();
}

void TDataInfomation::SetShareStatus(const std::filesystem::path& folder, std::uint8_t status) {
  if (!fileMode()) return;
  IniFile ini(InfoFilePath(folder));
  ini.setAutoSave(false);
  writeInt(ini, kDataSts, "SHARE_STATUS", status);
  // 1 is also what ReadInfoFile assumes when SHARE_STATUS is missing. With it the holder's keys
  // go, so no operator or computer is still named as having the data.
  if (status == 1) {
    ini.deleteKey(kDataSts, QStringLiteral("SHARE_OPCODE"));
    ini.deleteKey(kDataSts, QStringLiteral("SHARE_OPERATOR"));
    ini.deleteKey(kDataSts, QStringLiteral("SHARE_COMPUTER"));
  } else {
    writeInt(ini, kDataSts, "SHARE_OPCODE", currentOpCode());
    writeText(ini, kDataSts, "SHARE_OPERATOR", operatorSettings().operatorName);
    // Which computer holds the data: its local copy is then the newer one.
    ini.writeString(kDataSts, QStringLiteral("SHARE_COMPUTER"), environment().computerName);
  }
  ini.save();
}

// Works in three ways: DATAINFO rereads the facts from the database, another section name is
// written from a fresh record, and an empty name rebuilds the file through a full open and close.
void TDataInfomation::RefreshDataInfo(const std::filesystem::path& folder, const QString& section) {
  if (!fileMode() || folder.empty()) return;
  TDM& dm = DM();
  if (!section.isEmpty()) {
    Rec = TDataInfomationRec();
    TDataInfomationRec r;
    if (section.compare(kDataInfo, Qt::CaseInsensitive) == 0) {
      // GetDataInfoRec reads whichever data set is connected, so this folder has to be opened
      // first.
      if (!dm.fnAccDatConnected({}, folder, false)) return;
      const bool read = GetDataInfoRec(r);
      dm.fnAccDatDisconnected(folder, false, false);
      if (!read) return;  // reported; the file keeps its facts
    }
    WriteDataInfo(folder, section, r);
    return;
  }
  // Both calls have "write data information" set, so the work is done by the installed writer.
  // Folders on a network share are left as they are.
  if (!onNetworkDrive(folder)) {
    if (dm.fnAccDatConnected({}, folder, true)) dm.fnAccDatDisconnected(folder, true, false);
  }
}

bool TDataInfomation::UpdateDataInfomation(const QString& host, const std::filesystem::path& folder,
                                           TDataInfomationRec& r) {
  TDM& dm = DM();
  if (!dm.fnAccDatConnected(host, folder, false)) return false;
  fb::Transaction& tr = dm.IBTransactionDAT;
  try {
    // A failed statement changed nothing; what came before it is kept.
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    // An empty name means keep the one in the database. It is still fitted below, so an overlong
    // or padded stored name gets shortened too.
    if (r.DataListName.empty()) {
      fb::Query q(tr);
      q.setSql(
          "SELECT ENTTEXT FROM ACCDEF1\r\n"
          "WHERE REC=1");
      q.execQuery();
      if (!q.eof()) r.DataListName = q.field(0).asString();
      q.close();
    }
    // Written back into r so that the caller holds the same name as the database.
    r.DataListName = fitDataListName(r.DataListName);
    fb::Query u(tr);
    u.setSql(
        "UPDATE ACCDEF1 SET ENTTEXT=:ENTTEXT,DATALOCK=:DATALOCK\r\n"
        "WHERE REC=1");
    u.paramByName("ENTTEXT").setString(r.DataListName);
    u.paramByName("DATALOCK").setInteger(r.UpdateLock);
    u.execQuery();
    scope.commit();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.UpdateDataInfomation"),
                          QStringLiteral("データ情報の更新に失敗しました。"));
  }
  dm.fnAccDatDisconnected(folder, false, false);
  return false;
}

// Needs the company database connected. Code 0 lists every branch; any other code lists only
// branches with an OPLICENSE row for that operator. Errors reach the caller as exceptions.
std::vector<std::string> LoadSitenList(std::int32_t opCode) {
  fb::Transaction& tr = DM().IBTransactionDAT;
  fb::TransactionScope jt(tr, fb::EndOnError::Rollback);
  fb::Query q(tr);
  if (opCode == 0) {
    q.setSql("SELECT SCODE FROM SISETUMST WHERE SCODE<>'' ORDER BY SCODE");
  } else {
    q.setSql(
        "SELECT S.SCODE FROM SISETUMST S\r\n"
        "INNER JOIN OPLICENSE L ON (S.SCODE=L.SCODE)\r\n"
        "WHERE S.SCODE<>'' AND L.OPCODE=:OPCODE ORDER BY S.SCODE");
    q.paramByName("OPCODE").setInteger(opCode);
  }
  q.execQuery();
  std::vector<std::string> out;
  while (!q.eof()) {
    out.push_back(q.field(0).asString());
    q.next();
  }
  q.close();
  jt.commit();
  return out;
}

bool TDataInfomation::IsUseData(const std::filesystem::path& folder) {
  TDM& dm = DM();
  // Both cases answer before anything is connected: without a database file there is nothing to
  // refuse, and an operator with rights to all data needs no check.
  if (!FileExistsByMode(dm, databaseFile(folder), systemDef().connectMode) ||
      OperatorMayUseAllData())
    return true;
  if (!dm.fnAccDatConnected({}, folder, false)) return false;  // reported
  bool result = false;
  fb::Transaction& tr = dm.IBTransactionDAT;
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    result = fnGetExistsOpeDefSisetu();
    // Separates a failed read from a missing right. Both end in false, but only the missing right
    // brings up the warning, as the failure has shown its own message.
    bool opened = true;
    if (result) {
      opened = fnGetAccInfo();  // a failure is reported there; it is no missing right
      // Comparing sizes is enough because the operator's list is drawn from the same branch table:
      // rights to 3 of 5 branches give 3 against 5 and the data set is refused.
      result = opened && LoadSitenList().size() == LoadSitenList(currentOpCode()).size();
    }
    if (!result && opened)
      showMessage(
          QStringLiteral("このデータを扱う権限がありません。\r\r権限を付与するには、管理者で"
                         "ログインし「オペレータ登録」より[選択中のデータを処理します]"
                         "にチェックを入れて下さい。"),
          PromptIcon::Warning);
    scope.commit();
  } catch (const std::exception& e) {
    // An exception can arrive after result became true, for instance from the commit, and must
    // then count as a refusal.
    result = false;
    ReportDatabaseFailure(e, QStringLiteral("TDataInfomation.IsUseData"),
                          QStringLiteral("データ使用権限の問い合わせに失敗しました。"));
  }
  dm.fnAccDatDisconnected(folder, false, false);
  return result;
}

// The caller keeps ownership and must pass null before the updater is destroyed.
void setDataListUpdater(DataListUpdater* updater) { g_dataListUpdater = updater; }

// The pointer belongs to one TDM instance, so it has to be installed again after CreateDataModule
// replaces the data module.
void InstallDataInfoWriter(TDM& dm) { dm.setDataInfoWriter(&g_writer); }
