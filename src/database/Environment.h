#pragma once
// Process-wide settings of the framework: where the product keeps its files (derived once at
// start from AppInfo.ini and the shell folders) and how to reach its database server.
// Tests and the command-line tool reset them through resetEnvironmentForTests() / direct
// assignment; nothing else writes them after start-up except logon and data selection.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>

// Values published from AppInfo.ini that other layers read.
struct TAppInfoPublished {
  QString companyName, companyUrl, optionUrl, since;
  QString appName;        // stem of the product settings file
  QString appTitle;       // display name of the accounting product
  QString zaimuRegKey;    // lower-cased stem of the registry subkey
  QString regKey;         // registry base key of the accounting product
  QString homeDir, shareDir, serverDir, serverTempDir;
  QString dataDefFile, dataFile, dataBackupFile, dataIniFile;
  QString dataInitFiles[5];  // DataInitFile formatted with 11, 21, 22, 23, 31
  bool optionBlind = false;
  int dataListCnt = 120;
  bool federation = false;  // OEM "VelmarData"
};

// Folders and names derived at start; none ends in a path delimiter.
struct TEnvironment {
  std::filesystem::path programDir, parentDir, printDir, helpDir, sqlDir;
  std::filesystem::path dataDir, iniDir, logDir, tempDir, docDataDir, userTempDir, systemDir;
  std::filesystem::path productSettingsFile;
  QString windowsUser;
  QString computerName = QStringLiteral("PCNAME-ERROR");
  int windowsMajorVersion = 10;
  std::uint8_t applicationKind = 0;
  TAppInfoPublished appInfo;
};

// The framework's global record of system settings.
struct TSystemDef {
  QString hostName;               // database server host; empty in stand-alone mode
  bool goGlobal = false;
  bool group = false;
  std::filesystem::path sysDir;   // system folder (holds the system database)
  QString dbUser;                 // upper-cased
  QString dbPassword;             // lower-cased; never logged or shown
  std::int32_t groupCode = 10000;
  std::int32_t loginCode = 0;     // operator's login code (set by the logon)
  std::int32_t jobLevel = 0;
  std::filesystem::path dataPath; // selected company data folder
  QString appNameForMessages;
  std::uint8_t connectMode = 0;   // 0 stand-alone, 1 client/server, 2 hosted
  // Operator code = group code x 10000 + login code.
  std::int64_t operatorCode() const { return static_cast<std::int64_t>(groupCode) * 10000 + loginCode; }
};

TEnvironment& environment();
TSystemDef& systemDef();
