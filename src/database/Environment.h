#pragma once
// Process-wide settings of the framework: where the product keeps its files (derived once at
// start from AppInfo.ini and the shell folders) and how to reach its database server.
// Tests and the command-line tool reset them through direct assignment; nothing else writes
// them after start-up except logon and data selection.
//
// Every outside location comes from platform/SystemInfo.h and can be redirected by an
// environment variable there (KALDEO_PROGRAM_DIR, KALDEO_COMMON_APPDATA, KALDEO_DOCUMENTS,
// KALDEO_COMPUTERNAME, KALDEO_USERNAME), so that tests and the demo never touch the real
// home folder.
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "database/DbDefaults.h"

class IniFile;

// Row colours of the data list as Windows colour values (0x00BBGGRR): alternate rows and
// the focused row.
struct TDataListColors {
  std::uint32_t row1 = 0;
  std::uint32_t row2 = 0;
  std::uint32_t focus = 0;
};

// Values published from AppInfo.ini that other layers read.
struct TAppInfoPublished {
  QString companyName, companyUrl, optionUrl, since;
  QString appName;      // stem of the product settings file
  QString appTitle;     // display name of the accounting product
  QString zaimuRegKey;  // lower-cased stem of the registry subkey
  QString regKey;       // registry base key of the accounting product
  QString homeDir, shareDir, serverDir, serverTempDir;  // "/" as separator
  QString dataDefFile, dataFile, dataBackupFile, dataIniFile;
  QString dataInitFiles[5];  // DataInitFile formatted with 11, 21, 22, 23, 31
  bool optionBlind = false;
  int dataListCnt = 120;
  QString oem;
  int editionFlag = 0;      // 1: federation edition (OEM "VelmarData")
  bool federation = false;  // edition flag 1 or 2
  // Set in the federation edition; otherwise the data list uses its own colours.
  std::optional<TDataListColors> dataListColors;
};

// Folders and names derived at start; none ends in a path delimiter.
struct TEnvironment {
  std::filesystem::path programDir, parentDir, printDir, helpDir, sqlDir;
  // The error logs' folder when it is not the program's parent: a program installed by the
  // package (settings in /etc/kaldeo or ~/.config/kaldeo) logs to the user's state folder.
  std::filesystem::path errorLogDir;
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
  QString hostName;  // database server host; empty in stand-alone mode
  bool goGlobal = false;
  bool group = false;
  std::filesystem::path sysDir;                          // system folder
  QString dbUser = QString::fromLatin1(kDefaultDbUser);  // upper-cased
  QString dbPassword =
      QString::fromLatin1(kDefaultDbPassword);  // lower-cased; never logged or shown
  std::int32_t groupCode = 10000;
  std::int32_t loginCode = 0;  // operator's login code (set by the logon)
  std::int32_t jobLevel = 0;
  std::filesystem::path dataPath;  // selected company data folder
  QString appNameForMessages;
  std::uint8_t connectMode = 0;  // 0 stand-alone, 1 client/server, 2 hosted
  // Seconds an attachment to the server may take (CONNECTTIMEOUT of the connection section).
  int connectTimeout = kDefaultConnectTimeout;
  // Operator code = group code x 10000 + login code.
  std::int64_t operatorCode() const {
    return static_cast<std::int64_t>(groupCode) * 10000 + loginCode;
  }
};

TEnvironment& environment();
TSystemDef& systemDef();

// A failure of the start-up that has its own message for the user (shown as it stands).
// Failures of the file system raise their own exception types instead; the start-up shows
// its general message for those.
class EEnvironmentError : public std::runtime_error {
 public:
  explicit EEnvironmentError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// The outside facts the environment is derived from. currentEnvironmentSources() reads them
// from the platform; tests fill them directly.
struct TEnvironmentSources {
  std::filesystem::path programDir;
  std::filesystem::path commonAppDataDir;  // empty: the program folder is used
  std::filesystem::path documentsDir;      // empty: the program folder is used
  std::filesystem::path userTempDir;       // TEMP (else TMPDIR) when that folder exists
  QString userName;                        // empty when it cannot be read
  QString computerName;                    // "PCNAME-ERROR" when it cannot be read
  std::filesystem::path errorLogDir;       // empty: beside the program folder
};

// The program folder (platform::programFolder()), without a final delimiter.
std::filesystem::path programDirectory();
TEnvironmentSources currentEnvironmentSources();

// Turns a path as stored in a settings file (possibly written on Windows, "D:\acc\data")
// into a native one: every backslash becomes "/".
std::filesystem::path storedPathToNative(const QString& stored);

// Derives the folders and reads section LOCAL of the product settings file, in the start-up
// order: names and folders, folders created, default product settings file written when it
// is missing, section LOCAL rewritten with its defaults when it holds no value, LOCAL read
// into def (host name and GOGLOBAL cleared again, group code 10000: stand-alone at start).
// env.appInfo must already be published. Raises EEnvironmentError with the user's message
// when no data folder can be derived or the settings file cannot be created; file system
// and ini errors propagate as they are.
void InitEnvironment(const TEnvironmentSources& sources, TEnvironment& env, TSystemDef& def);
// The same on environment() and systemDef() with currentEnvironmentSources().
void InitEnvironment();

// Writes a complete default product settings file at path from the current settings:
// DATABASE and MAINFORM erased, APPLICATION window and CONNECT=0, LOCAL (host name empty in
// stand-alone mode) and SERVER (empty host, GOGLOBAL and GROUP "NO"). Other sections of an
// existing file are kept. Saved in one atomic step; throws IniError when it cannot be saved.
void WriteDefaultProductSettings(const std::filesystem::path& path, const TSystemDef& def);
// Writes only the LOCAL section of the default file into ini and saves it; every other
// section of a shared settings file stays as it is.
void WriteDefaultLocalSection(IniFile& ini, const TSystemDef& def);

// The connection settings of one section (LOCAL, SERVER, SBC) with the reading rules:
// GOGLOBAL/GROUP true for "YES" in any case, SYSDIR with backslashes turned into "/" and
// sysDirDefault when empty, USER upper-cased, PASSWORD lower-cased, missing keys empty.
struct TConnectionSection {
  QString hostName;
  bool goGlobal = false;
  bool group = false;
  std::filesystem::path sysDir;
  QString user;
  QString password;
  int connectTimeout = kDefaultConnectTimeout;  // CONNECTTIMEOUT, 1..600 seconds
};
TConnectionSection ReadConnectionSection(const IniFile& ini, const QString& section,
                                         const std::filesystem::path& sysDirDefault);
// True when the section is missing or none of its keys has a non-blank value.
bool SectionIsBlank(const IniFile& ini, const QString& section);

// The two messages of the start-up, with the application name for messages in place of %s.
QString dataFolderErrorMessage(const QString& appName);
QString notSetUpErrorMessage(const QString& appName);
