/*
 * Loads the product description from an INI file beside the program and turns it into the settings
 * that the rest of the program reads from the shared environment. ReadAppInfo fills a raw record,
 * either from the file or from built-in values when the file names no edition. PublishAppInfo then
 * derives the usable form: folder names converted, file names expanded from a pattern, edition
 * flags computed. Reading must come first, because publishing works only from the record it is
 * given and checks no result code.
 */
#include "database/AppInfo.h"

#include <exception>
#include <system_error>

#include "database/Environment.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"

namespace {

const QString kApplication = QStringLiteral("Application");
const QString kCompany = QStringLiteral("Company");
const QString kZaimu = QStringLiteral("Zaimu");

// Stored folder names may come from Windows installations.
QString folderName(const QString& stored) {
  // Passes through a filesystem path and back to QString, so the published name uses the
  // separators of this platform.
  return QString::fromStdString(fileutil::fromStoredPath(stored).string());
}

// Leaves r.oem alone: the caller has already read it to decide whether the file is usable at all.
// "RegKey" occurs in two sections, so the Application one goes to regKey and the Zaimu one to
// zaimuRegKey.
void readRecord(const IniFile& ini, TAppInfoRec& r) {
  auto app = [&](const char* key) { return ini.readString(kApplication, QLatin1String(key)); };
  auto company = [&](const char* key) { return ini.readString(kCompany, QLatin1String(key)); };
  auto zaimu = [&](const char* key) { return ini.readString(kZaimu, QLatin1String(key)); };

  r.since = app("Since");
  r.regKey = app("RegKey");
  r.optionBlind = ini.readInteger(kApplication, QStringLiteral("OptionBlind"), 0);
  r.optionUrl = app("OptionURL");
  r.companyName = company("Name");
  r.zipCode = company("ZipCode");
  r.addr = company("Addr");
  r.tel = company("TEL");
  r.fax = company("FAX");
  r.mail = company("Mail");
  r.url = company("URL");
  r.appName = zaimu("AppName");
  r.appTitle = zaimu("AppTitle");
  r.zaimuRegKey = zaimu("RegKey");
  r.homeDir = zaimu("HomeDir");
  r.shareDir = zaimu("ShareDir");
  r.serverDir = zaimu("ServerDir");
  r.serverTempDir = zaimu("ServerTempDir");
  r.dataDefFile = zaimu("DataDefFile");
  r.dataFile = zaimu("DataFile");
  r.dataBackupFile = zaimu("DataBackupFile");
  r.dataIniFile = zaimu("DataIniFile");
  r.dataInitFile = zaimu("DataInitFile");
  r.dataListCnt = ini.readInteger(kZaimu, QStringLiteral("DataListCnt"), 120);
  r.verMajorDiff = ini.readInteger(kApplication, QStringLiteral("VerMajorDiff"), 0);
  r.verMinorDiff = ini.readInteger(kApplication, QStringLiteral("VerMinorDiff"), 0);
  r.verRevDiff = ini.readInteger(kApplication, QStringLiteral("VerRevDiff"), 0);
  r.verTest = app("VerTest");
  r.appTitleCl = zaimu("AppTitle_CL");
  r.suitochoBlind = ini.readInteger(kApplication, QStringLiteral("SuitochoBlind"), 0);
}

}  // namespace

// Fields not set here keep the record's own defaults, empty text or 0. The edition marker differs
// from kFederationOem, so publishing this record gives edition flag 0.
TAppInfoRec builtInAppInfo() {
  TAppInfoRec r;
  r.oem = QStringLiteral("TOLVANE");
  r.since = QStringLiteral("2004-2026");
  r.regKey = QStringLiteral("SOFTWARE\\Tolvane");
  r.companyName = QStringLiteral("株式会社トルヴァーネ");
  r.url = QStringLiteral("https://www.tolvane.example");
  r.appName = QStringLiteral("tolvanezaimu");
  r.appTitle = QStringLiteral("トルヴァーネ財務");
  r.zaimuRegKey = QStringLiteral("TolvaneZaimu");
  r.homeDir = QStringLiteral("tolvanezaimu");
  r.shareDir = QStringLiteral("share");
  r.serverDir = QStringLiteral("server");
  r.serverTempDir = QStringLiteral("servertemp");
  r.dataDefFile = QStringLiteral("qzdef.fdb");
  r.dataFile = QStringLiteral("qzacc.fdb");
  r.dataBackupFile = QStringLiteral("qzacc.fbk");
  r.dataIniFile = QStringLiteral("qzacc.ini");
  r.dataInitFile = QStringLiteral("qzinit%.2d.fdb");
  r.dataListCnt = 120;
  return r;
}

// On kAppInfoNotFound and kAppInfoUnreadable rec keeps what the caller had in it; the other two
// results replace it completely.
int ReadAppInfo(const std::filesystem::path& programDir, TAppInfoRec& rec) {
  try {
    const std::filesystem::path file = programDir / kAppInfoFileName;
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // Tested before ec, because a missing file can set ec as well and would then be reported as
    // unreadable.
    if (status.type() == std::filesystem::file_type::not_found) return kAppInfoNotFound;
    // Any other failure to look at the file (a folder we may not enter) is "cannot read".
    if (ec) return kAppInfoUnreadable;
    const IniFile ini(file);
    if (ini.loadFailed()) return kAppInfoUnreadable;
    TAppInfoRec r;
    r.oem = ini.readString(kApplication, QStringLiteral("OEM"));
    // Without an edition marker the whole file is disregarded: other values it may hold are not
    // merged into the built-in ones.
    if (r.oem.isEmpty()) {
      rec = builtInAppInfo();
      return kAppInfoNoOem;
    }
    // Filled into a local record first, so an exception half way through cannot leave rec partly
    // overwritten.
    readRecord(ini, r);
    rec = std::move(r);
    return kAppInfoRead;
  } catch (const std::exception&) {
    return kAppInfoUnreadable;
  }
}

// Scans once from left to right, copying ordinary characters and replacing the first valid
// conversion. For example "qzinit%.2d.fdb" with 5 gives "qzinit05.fdb", and "%d-%d" with 7 gives
// "7-%d".
QString formatDataInitFile(const QString& pattern, int value) {
  QString out;
  bool converted = false;
  const qsizetype n = pattern.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = pattern[i];
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    if (i + 1 < n && pattern[i + 1] == QLatin1Char('%')) {
      out += c;
      ++i;
      continue;
    }
    // %[-][0][width][.precision](d|u|x|X)
    qsizetype j = i + 1;
    bool left = false, zero = false;
    while (j < n && (pattern[j] == QLatin1Char('-') || pattern[j] == QLatin1Char('0'))) {
      (pattern[j] == QLatin1Char('-') ? left : zero) = true;
      ++j;
    }
    int width = 0, precision = -1;
    // Stopping at 100 keeps the number from overflowing on a long run of digits; a width or
    // precision that reaches 100 is rejected below.
    while (j < n && pattern[j].isDigit() && width < 100)
      width = width * 10 + pattern[j++].digitValue();
    if (j < n && pattern[j] == QLatin1Char('.')) {
      precision = 0;
      ++j;
      while (j < n && pattern[j].isDigit() && precision < 100)
        precision = precision * 10 + pattern[j++].digitValue();
    }
    const QChar conv = j < n ? pattern[j] : QChar();
    const bool known = conv == QLatin1Char('d') || conv == QLatin1Char('u') ||
                       conv == QLatin1Char('x') || conv == QLatin1Char('X');
    if (converted || !known || width >= 100 || precision >= 100) {
      // Only the percent sign is copied and i stays on it, so the characters after it are scanned
      // again as ordinary text.
      out += c;  // kept as written
      continue;
    }
    QString digits;
    bool negative = false;
    if (conv == QLatin1Char('d')) {
      negative = value < 0;
      // Widened before negation, since the smallest int has no positive counterpart in 32 bits.
      digits = QString::number(negative ? -static_cast<qint64>(value) : static_cast<qint64>(value));
    } else {
      // A negative value wraps to its unsigned 32-bit form, so -1 under %x gives "ffffffff".
      digits = QString::number(static_cast<quint32>(value), conv == QLatin1Char('u') ? 10 : 16);
      if (conv == QLatin1Char('X')) digits = digits.toUpper();
    }
    // Padded before the sign is added, so the sign does not count towards the precision: -5 under
    // "%.2d" gives "-05".
    if (precision >= 0) digits = digits.rightJustified(precision, QLatin1Char('0'));
    if (negative) digits.prepend(QLatin1Char('-'));
    // "-" wins over "0", and a precision switches zero padding off, as in printf. Zeros go between
    // sign and digits: -7 under "%05d" gives "-0007".
    if (digits.size() < width) {
      if (left)
        digits = digits.leftJustified(width, QLatin1Char(' '));
      else if (zero && precision < 0)
        digits = negative
                     ? QLatin1Char('-') + digits.mid(1).rightJustified(width - 1, QLatin1Char('0'))
                     : digits.rightJustified(width, QLatin1Char('0'));
      else
        digits = digits.rightJustified(width, QLatin1Char(' '));
    }
    out += digits;
    converted = true;
    // Moves to the conversion letter; the loop's own increment then steps past it.
    i = j;
  }
  return out;
}

void PublishAppInfo(const TAppInfoRec& rec, TAppInfoPublished& out) {
  // Resets everything first, because the data list colours are assigned only for the federation
  // edition and would otherwise survive from an earlier publish.
  out = TAppInfoPublished();
  out.companyName = rec.companyName;
  out.companyUrl = rec.url;
  out.optionUrl = rec.optionUrl;
  out.since = rec.since;
  out.appName = rec.appName;
  out.homeDir = folderName(rec.homeDir);
  out.shareDir = folderName(rec.shareDir);
  out.serverDir = folderName(rec.serverDir);
  out.serverTempDir = folderName(rec.serverTempDir);
  out.dataDefFile = rec.dataDefFile;
  out.dataFile = rec.dataFile;
  out.dataBackupFile = rec.dataBackupFile;
  static constexpr int kInitKinds[5] = {11, 21, 22, 23, 31};
  // The position in dataInitFiles follows the order of kInitKinds, so reordering the numbers
  // changes which file each index means. A pattern without a valid conversion yields the same name
  // five times.
  for (int i = 0; i < 5; ++i)
    out.dataInitFiles[i] = formatDataInitFile(rec.dataInitFile, kInitKinds[i]);
  out.dataIniFile = rec.dataIniFile;
  // Only exactly 1 switches this on; any other number in the file counts as off.
  out.optionBlind = rec.optionBlind == 1;
  out.dataListCnt = rec.dataListCnt;
  out.appTitle = rec.appTitle;
  out.regKey = rec.regKey;
  out.zaimuRegKey = rec.zaimuRegKey.toLower();
  out.oem = rec.oem;
  // The comparison is case-sensitive, so the marker must match kFederationOem letter for letter.
  out.editionFlag = rec.oem == QLatin1String(kFederationOem) ? 1 : 0;
  out.federation = out.editionFlag == 1 || out.editionFlag == 2;
  if (out.federation) out.dataListColors = TDataListColors{0xF2FFEE, 0xD6FFC8, 0x008000};
}

void PublishAppInfo(const TAppInfoRec& rec) { PublishAppInfo(rec, environment().appInfo); }
