/*
 * Derives the program's folders and database login at start and fills the two process-wide records
 * that environment() and systemDef() hand out. Platform facts are first gathered into a plain
 * TEnvironmentSources, then InitEnvironment turns them into paths, creates the folders to be
 * written to and puts built-in defaults into the settings record. Those defaults seed the settings
 * file or its blank LOCAL section, which is then read back over them. The steps therefore depend
 * on their order: folders before the file, defaults before writing, writing before reading.
 */
#include "database/Environment.h"

#include <QtGlobal>
#include <system_error>

#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/ShareRoots.h"
#include "platform/SystemInfo.h"

namespace fs = std::filesystem;

namespace {

const QString kLocal = QStringLiteral("LOCAL");
const QString kServer = QStringLiteral("SERVER");
const QString kComputerNameError = QStringLiteral("PCNAME-ERROR");

// An environment variable as a path; set-but-empty counts as not set.
std::optional<fs::path> envPath(const char* name) {
  const QString v = qEnvironmentVariable(name);
  if (v.isEmpty()) return std::nullopt;
  return fs::path(v.toStdString());
}

// An empty path passes through untouched, so callers can still test the result with empty() to
// choose a fallback.
fs::path withoutTrailingDelimiter(const fs::path& p) {
  return p.empty() ? p : fileutil::excludeTrailingDelimiter(p);
}

QString pathText(const fs::path& p) { return QString::fromStdString(p.string()); }

QString yesNo(bool on) { return on ? QStringLiteral("YES") : QStringLiteral("NO"); }

// The error_code overload makes an unreadable or missing path count as "no directory" instead of
// throwing.
bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// Writes the LOCAL keys of the default file from the current settings; in stand-alone mode
// the host name is written empty.
void writeLocalKeys(IniFile& ini, const TSystemDef& def) {
  ini.writeString(kLocal, QStringLiteral("HOSTNAME"),
                  def.connectMode == 0 ? QString() : def.hostName);
  ini.writeString(kLocal, QStringLiteral("GOGLOBAL"), yesNo(def.goGlobal));
  ini.writeString(kLocal, QStringLiteral("GROUP"), yesNo(def.group));
  ini.writeString(kLocal, QStringLiteral("SYSDIR"), pathText(def.sysDir));
  ini.writeString(kLocal, QStringLiteral("USER"), def.dbUser);
  ini.writeString(kLocal, QStringLiteral("PASSWORD"), def.dbPassword);
}

// Switches an ini file to one atomic save for a group of writes, and back.
class BatchedWrites {
 public:
  // Remembers the caller's autosave setting, so a batch on an ini file that already had it off
  // leaves it off. The object must not outlive the ini file it refers to.
  explicit BatchedWrites(IniFile& ini) : ini_(ini), previous_(ini.autoSave()) {
    ini_.setAutoSave(false);
  }
  // Runs on exceptions too, so a failed write or save cannot leave autosave switched off. Users of
  // this class call save() themselves before the scope ends.
  ~BatchedWrites() { ini_.setAutoSave(previous_); }
  BatchedWrites(const BatchedWrites&) = delete;
  BatchedWrites& operator=(const BatchedWrites&) = delete;

 private:
  IniFile& ini_;
  bool previous_;
};

}  // namespace

TEnvironment& environment() {
  static TEnvironment env;
  return env;
}

TSystemDef& systemDef() {
  static TSystemDef def;
  return def;
}

QString dataFolderErrorMessage(const QString& appName) {
  // The placeholder is split over two literals: "%" ends the first and "1" begins the second. The
  // compiler joins them to "%1" before arg() sees the text, so neither half may be changed alone.
  return QStringLiteral(
             "アプリケーションの初期化に失敗しました。\r%"
             "1を終了します。\rデータフォルダの取得に失敗しました。")
      .arg(appName);
}

QString notSetUpErrorMessage(const QString& appName) {
  return QStringLiteral("アプリケーションの初期設定がおこなわれていないため\r%1を終了します。")
      .arg(appName);
}

fs::path storedPathToNative(const QString& stored) { return fileutil::fromStoredPath(stored); }

fs::path programDirectory() { return withoutTrailingDelimiter(platform::programFolder()); }

TEnvironmentSources currentEnvironmentSources() {
  TEnvironmentSources s;
  s.programDir = programDirectory();
  // Left empty for any other layout, which makes the error logs go beside the program folder.
  if (platform::installedLayout()) s.errorLogDir = platform::userLogFolder();
  s.commonAppDataDir = platform::appDataFolder(true);
  s.documentsDir = platform::documentsFolder();
  // TEMP is the variable the product names; TMPDIR is its usual name here.
  for (const char* name : {"TEMP", "TMPDIR"}) {
    auto p = envPath(name);
    // The first variable naming an existing folder wins. With TEMP pointing to a deleted folder
    // and TMPDIR=/tmp, the result is /tmp; if neither fits, userTempDir stays empty.
    if (p && isDirectory(*p)) {
      s.userTempDir = withoutTrailingDelimiter(*p);
      break;
    }
  }
  s.userName = platform::userName();
  s.computerName = platform::computerName();
  if (s.computerName.isEmpty()) s.computerName = kComputerNameError;
  return s;
}

// One non-blank character in any value is enough to end the search. A section holding only
// "HOSTNAME=" is blank, while one with "GOGLOBAL=NO" is not; since the defaults always write YES
// or NO there, a section just written passes this test.
bool SectionIsBlank(const IniFile& ini, const QString& section) {
  for (const QString& key : ini.readSection(section)) {
    const std::optional<std::string> raw = ini.readRaw(section, key);
    if (!raw) continue;
    for (char c : *raw)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

TConnectionSection ReadConnectionSection(const IniFile& ini, const QString& section,
                                         const fs::path& sysDirDefault) {
  TConnectionSection s;
  auto read = [&](const char* key) { return ini.readString(section, QLatin1String(key)); };
  s.hostName = read("HOSTNAME");
  // Anything other than the word YES, including "1", "TRUE" or a missing key, reads as false.
  s.goGlobal = read("GOGLOBAL").compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
  s.group = read("GROUP").compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
  const QString sysDir = read("SYSDIR");
  s.sysDir = sysDir.isEmpty() ? sysDirDefault : storedPathToNative(sysDir);
  s.user = read("USER").toUpper();
  s.password = read("PASSWORD").toLower();
  bool ok = false;
  const int timeout = read("CONNECTTIMEOUT").trimmed().toInt(&ok);
  // Text that is no number, or one outside the range, keeps the default: " 30 " gives 30, while
  // "0", "601" and "abc" all give 15.
  if (ok && timeout >= 1 && timeout <= 600) s.connectTimeout = timeout;
  return s;
}

void WriteDefaultLocalSection(IniFile& ini, const TSystemDef& def) {
  BatchedWrites batch(ini);
  writeLocalKeys(ini, def);
  ini.save();
}

void WriteDefaultProductSettings(const fs::path& path, const TSystemDef& def) {
  IniFile ini(path);
  if (ini.loadFailed()) throw IniError(ini.loadError().toStdString());
  BatchedWrites batch(ini);
  // The erasures and all writes below stay in memory until the single save() at the end, so a
  // failure before it leaves the existing file as it was.
  ini.eraseSection(QStringLiteral("DATABASE"));
  ini.eraseSection(QStringLiteral("MAINFORM"));
  const QString app = QStringLiteral("APPLICATION");
  ini.writeString(app, QStringLiteral("TOP"), QStringLiteral("0"));
  ini.writeString(app, QStringLiteral("LEFT"), QStringLiteral("0"));
  ini.writeString(app, QStringLiteral("WIDTH"), QStringLiteral("1024"));
  ini.writeString(app, QStringLiteral("HEIGHT"), QStringLiteral("738"));
  ini.writeString(app, QStringLiteral("CONNECT"), QStringLiteral("0"));
  writeLocalKeys(ini, def);
  ini.writeString(kServer, QStringLiteral("HOSTNAME"), QString());
  ini.writeString(kServer, QStringLiteral("GOGLOBAL"), yesNo(false));
  ini.writeString(kServer, QStringLiteral("GROUP"), yesNo(false));
  ini.writeString(kServer, QStringLiteral("SYSDIR"), pathText(def.sysDir));
  ini.writeString(kServer, QStringLiteral("USER"), def.dbUser);
  ini.writeString(kServer, QStringLiteral("PASSWORD"), def.dbPassword);
  ini.save();
}

void InitEnvironment(const TEnvironmentSources& sources, TEnvironment& env, TSystemDef& def) {
  // 1. Names noted at start.
  def.appNameForMessages.clear();
  env.windowsMajorVersion = platform::windowsMajorVersion();
  env.applicationKind = 0;

  // 2. User and computer.
  env.windowsUser = sources.userName;
  // Repeats the substitution of currentEnvironmentSources() because sources may also be filled by
  // hand.
  env.computerName = sources.computerName.isEmpty() ? kComputerNameError : sources.computerName;

  // 3. Program folders.
  env.programDir = withoutTrailingDelimiter(sources.programDir);
  // The sibling folders hang from here: a program in /opt/acc/bin has /opt/acc as parent and
  // /opt/acc/print for printDir.
  env.parentDir = env.programDir.empty() ? fs::path() : env.programDir.parent_path();
  env.printDir = env.parentDir / "print";
  env.helpDir = env.parentDir / "help";
  env.sqlDir = env.parentDir / "sql";
  env.errorLogDir = sources.errorLogDir;

  // 4. Data folder. HomeDir names a folder below the shell folder, never one elsewhere.
  const fs::path home = storedPathToNative(env.appInfo.homeDir).relative_path();
  const fs::path commonAppData = withoutTrailingDelimiter(sources.commonAppDataDir);
  const fs::path dataBase = commonAppData.empty() ? env.programDir : commonAppData;
  if (dataBase.empty()) throw EEnvironmentError(dataFolderErrorMessage(def.appNameForMessages));
  // home had its root removed above because joining an absolute path would discard dataBase
  // entirely. "\acc" below /var/lib thus becomes /var/lib/acc. An empty home would leave a final
  // delimiter after the join, hence the trimming.
  env.dataDir = withoutTrailingDelimiter(dataBase / home);

  // 5. Folders below the data folder, temporary, system and documents folders.
  env.iniDir = env.dataDir / "ini";
  env.logDir = env.dataDir / "log";
  env.tempDir = env.dataDir / "temp";
  env.userTempDir =
      isDirectory(sources.userTempDir) ? withoutTrailingDelimiter(sources.userTempDir) : fs::path();
  env.systemDir = platform::systemDirectory();
  const fs::path documents = withoutTrailingDelimiter(sources.documentsDir);
  env.docDataDir =
      withoutTrailingDelimiter((documents.empty() ? env.programDir : documents) / home);

  // 6. Built-in defaults of the system settings.
  def.hostName.clear();
  // Set before the settings file is touched, as this value is written as SYSDIR into a new file
  // and later serves as the fallback when that key is empty.
  def.sysDir = env.dataDir / "data";
  def.dbUser = defaultDbUser();
  def.dbPassword = defaultDbPassword();
  def.dataPath.clear();

  // 7. Folders the program writes into.
  for (const fs::path& dir : {env.iniDir, env.logDir, env.tempDir, env.docDataDir})
    fs::create_directories(dir);

  // 8. Product settings file.
  env.productSettingsFile =
      env.dataDir / (env.appInfo.appName + QStringLiteral(".ini")).toStdString();
  // The share drives are configured there as well.
  platform::setShareSettingsFile(env.productSettingsFile);
  // The data folder exists by now, created in step 7 as the parent of iniDir.
  if (!fs::exists(env.productSettingsFile)) {
    WriteDefaultProductSettings(env.productSettingsFile, def);
    if (!fs::exists(env.productSettingsFile))
      throw EEnvironmentError(notSetUpErrorMessage(def.appNameForMessages));
  }

  // 9. Section LOCAL; one that holds no value is given its defaults. Only LOCAL is written:
  // the file is shared with the accounting product, whose other sections must survive.
  IniFile ini(env.productSettingsFile);
  if (ini.loadFailed()) throw IniError(ini.loadError().toStdString());
  if (SectionIsBlank(ini, kLocal)) {
    WriteDefaultLocalSection(ini, def);
    // Reads the file again so that the following check judges what really reached the disk, not
    // the values still held in memory.
    ini.reload();
    if (ini.loadFailed() || SectionIsBlank(ini, kLocal))
      throw EEnvironmentError(notSetUpErrorMessage(def.appNameForMessages));
  }

  // 10. Connection of stand-alone mode.
  const TConnectionSection local = ReadConnectionSection(ini, kLocal, def.sysDir);
  // A partly filled LOCAL section is not blank and gets no defaults. A missing USER or PASSWORD
  // therefore replaces the built-in login with empty text, whereas a missing SYSDIR keeps the
  // folder from step 6.
  def.hostName = local.hostName;
  def.goGlobal = local.goGlobal;
  def.group = local.group;
  def.sysDir = local.sysDir;
  def.dbUser = local.user;
  def.dbPassword = local.password;

  // 11. The program always starts stand-alone; the logon establishes host and mode.
  def.hostName.clear();
  def.goGlobal = false;
  // With loginCode still 0 this gives the operator code 10000 x 10000 + 0 = 100000000 until a
  // logon changes it. The group flag, system folder and login read from LOCAL remain in force.
  def.groupCode = 10000;
}

void InitEnvironment() { InitEnvironment(currentEnvironmentSources(), environment(), systemDef()); }
