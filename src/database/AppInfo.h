#pragma once
// AppInfo.ini, the supplier's description of the installed product family that lies beside
// the program: edition, supplier, the accounting product's folder and file names. It is read
// once while the wizard is created and published into environment().appInfo.
#include <QString>
#include <filesystem>

struct TAppInfoPublished;

// The values of AppInfo.ini (texts as written; integers with their defaults when absent or
// not a number).
struct TAppInfoRec {
  // [Application]
  QString oem;  // edition marker; "VelmarData" is the federation edition
  QString since;
  QString regKey;  // registry base key of the accounting product
  int optionBlind = 0;
  QString optionUrl;
  // [Company]
  QString companyName, zipCode, addr, tel, fax, mail, url;
  // [Zaimu]
  QString appName;  // stem of the product settings file
  QString appTitle;
  QString zaimuRegKey;
  QString homeDir, shareDir, serverDir, serverTempDir;
  QString dataDefFile, dataFile, dataBackupFile, dataIniFile;
  QString dataInitFile;  // pattern with one integer placeholder, e.g. "qzinit%.2d.fdb"
  int dataListCnt = 120;
  // Read but not used by this program.
  int verMajorDiff = 0, verMinorDiff = 0, verRevDiff = 0;
  QString verTest, appTitleCl;
  int suitochoBlind = 0;
};

// Results of ReadAppInfo.
enum : int {
  kAppInfoRead = 1,
  kAppInfoNotFound = 0,
  kAppInfoNoOem = -1,       // OEM missing or empty: the record holds the built-in defaults
  kAppInfoUnreadable = -10  // the file exists but cannot be read or decoded
};

inline constexpr char kAppInfoFileName[] = "AppInfo.ini";
inline constexpr char kFederationOem[] = "VelmarData";

// Reads programDir/AppInfo.ini into rec. Never throws: binary garbage, lines without "=",
// values that are not CP932 and an unreadable file end in one of the results above.
int ReadAppInfo(const std::filesystem::path& programDir, TAppInfoRec& rec);

// The supplier's own values, used when AppInfo.ini names no edition.
TAppInfoRec builtInAppInfo();

// Copies the values into out (the global form writes environment().appInfo): texts as read,
// folder names with backslashes turned into "/", the Zaimu RegKey lower-cased, DataInitFile
// formatted with 11, 21, 22, 23 and 31, the edition and, in the federation edition, the
// data list colours.
void PublishAppInfo(const TAppInfoRec& rec, TAppInfoPublished& out);
void PublishAppInfo(const TAppInfoRec& rec);

// Formats a file-name pattern that holds one integer conversion (%d, %u, %x or %X with
// optional "-", "0", width and precision; "%%" is a percent sign). The pattern comes from
// a file, so it is never handed to printf: any other conversion, or a second one, is kept
// as written.
QString formatDataInitFile(const QString& pattern, int value);
