/*
 * Decides whether a path may receive the intermediate file. TOutputTargetPlaces gathers the files,
 * file names and folders to keep out of, and CheckOutputTarget follows the target's links and
 * tests the result against them, then against what the file already holds. A refusal carries a
 * reason and a finished message for the user. prepareLookup replaces the folder-by-folder
 * comparison with an index and has to run again whenever folders change. The remaining functions
 * compare two targets and test a name before anything is written.
 */
#include "export/OutputTarget.h"

#include <QFile>
#include <algorithm>
#include <system_error>

#include "database/AppInfo.h"
#include "database/Environment.h"
#include "platform/FileKind.h"
#include "platform/FileUtils.h"
#include "platform/SystemInfo.h"

namespace fs = std::filesystem;

namespace {

QString text(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// The comparable form of a place: canonical as far as it exists (links and ".." resolved).
fs::path canonicalPlace(const fs::path& p) {
  std::error_code ec;
  // weakly_canonical accepts a path whose end does not exist yet, so a new target can be compared
  // with existing folders. If it fails, the purely lexical form is used instead of reporting an
  // error.
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) c = fs::absolute(p, ec).lexically_normal();
  return fileutil::excludeTrailingDelimiter(c);
}

// Compares whole path elements, so "/a/data2" is not inside "/a/data" as a plain text prefix would
// suggest. Both paths should be in canonical form. An empty outer path would hold everything,
// which is why the functions here that fill the folder list leave empty paths out.
bool isInsideOrEqual(const fs::path& inner, const fs::path& outer) {
  const auto [i, o] = std::mismatch(inner.begin(), inner.end(), outer.begin(), outer.end());
  if (o == outer.end()) return true;
  // "a/b/" iterates with an empty last element; treat it as the end.
  return std::next(o) == outer.end() && o->empty();
}

// Backups, current and older database files of the Firebird / InterBase family.
bool hasDatabaseExtension(const fs::path& p) {
  // Judges the name alone and ignores case, so "X.FDB" is refused even where no such file exists
  // yet.
  const QString ext = text(p.extension()).toLower();
  for (const char* e : {".fdb", ".gdb", ".fbk", ".gbk", ".ib", ".ibk"})
    if (ext == QLatin1String(e)) return true;
  return false;
}

QString linkNote(const TOutputTargetCheck& c) {
  if (!c.viaLink) return {};
  return QStringLiteral("\r(リンク先: %1)").arg(text(c.resolved));
}

// Messages quote the path as the user gave it; linkNote adds the file it leads to. detail is used
// for DataFolder and NotIntermediate only.
TOutputTargetCheck refuse(TOutputTargetCheck c, TOutputRefusal why, const fs::path& requested,
                          const QString& detail = {}) {
  c.refusal = why;
  const QString file = text(requested);
  switch (why) {
    case TOutputRefusal::None:
      return c;
    case TOutputRefusal::NoFileName:
      c.message = file.isEmpty()
                      ? QStringLiteral("中間ファイルの名前が指定されていません。")
                      : QStringLiteral("中間ファイル「%1」にファイル名がありません。").arg(file);
      break;
    case TOutputRefusal::LinkLoop:
      c.message = QStringLiteral(
                      "中間ファイル「%1」のシンボリックリンクをたどれません"
                      "（リンクが循環しているか、多すぎます）。")
                      .arg(file);
      // Returns before the link note, since a loop has no final file to name.
      return c;
    case TOutputRefusal::Folder:
      c.message = QStringLiteral("中間ファイル「%1」はフォルダです。ファイル名を指定してください。")
                      .arg(file);
      break;
    case TOutputRefusal::SpecialFile:
      c.message = QStringLiteral(
                      "中間ファイル「%1」はデバイス・FIFO・ソケットなどの特殊なファイルのため、"
                      "指定できません。")
                      .arg(file);
      break;
    case TOutputRefusal::DatabaseFile:
      c.message = QStringLiteral("中間ファイル「%1」はデータベースファイルのため、指定できません。")
                      .arg(file);
      break;
    case TOutputRefusal::SettingsFile:
      c.message = QStringLiteral(
                      "中間ファイル「%1」はアプリケーションの設定ファイルのため、指定できません。")
                      .arg(file);
      break;
    case TOutputRefusal::DataFolder:
      c.message = QStringLiteral(
                      "中間ファイル「%1」は財務データのフォルダ（%2）の中にあるため、"
                      "指定できません。")
                      .arg(file, detail);
      break;
    case TOutputRefusal::NotIntermediate:
      c.message = QStringLiteral(
                      "中間ファイル「%1」は既にあるファイルで、中間ファイル（XML）ではないため"
                      "上書きできません。別のファイル名を指定してください。")
                      .arg(file);
      if (!detail.isEmpty()) c.message += QStringLiteral("\r(%1)").arg(detail);
      break;
  }
  c.message += linkNote(c);
  return c;
}

bool nameIn(const fs::path& p, const QStringList& names) {
  const QString name = text(p.filename());
  // Only the last path element counts, so a listed name is refused in whatever folder it lies.
  return !name.isEmpty() && names.contains(name, Qt::CaseInsensitive);
}

}  // namespace

TOutputTargetPlaces TOutputTargetPlaces::fromEnvironment() {
  const TEnvironment& env = environment();
  const TSystemDef& def = systemDef();
  TOutputTargetPlaces places;

  // The program folder is the default folder of the file dialog when there is no documents
  // folder, so it stays usable even where the data folder holds it.
  std::vector<fs::path> usable;
  for (const fs::path& p : {env.programDir, platform::documentsFolder()})
    if (!p.empty()) usable.push_back(canonicalPlace(p));
  // True when the folder is, or lies above, the program or documents folder. Protecting such a
  // folder would refuse the places where users normally save.
  auto holdsUsable = [&](const fs::path& folder) {
    const fs::path c = canonicalPlace(folder);
    return std::any_of(usable.begin(), usable.end(),
                       [&](const fs::path& u) { return isInsideOrEqual(u, c); });
  };
  auto addFolder = [&](const fs::path& folder) {
    if (folder.empty() || !fileutil::isSafePath(folder) || holdsUsable(folder)) return;
    places.folders.push_back(folder);
  };
  if (!env.dataDir.empty()) {
    if (fileutil::isSafePath(env.dataDir) && !holdsUsable(env.dataDir)) {
      places.folders.push_back(env.dataDir);
    } else {
      // The data folder as a whole cannot be protected here, so its known subfolders are tried one
      // by one. With the data folder "/srv/app" and the program in "/srv/app/bin", "/srv/app" is
      // left out, while its ini, log, temp and data folders are still added if they pass the same
      // tests.
      for (const fs::path& f : {env.iniDir, env.logDir, env.tempDir, env.dataDir / "data"})
        addFolder(f);
    }
  }
  addFolder(def.sysDir);
  addFolder(def.dataPath);

  // These entries protect exact locations; the fileNames below protect the same kind of file by
  // name in other folders too.
  if (!env.programDir.empty()) places.files.push_back(env.programDir / kAppInfoFileName);
  if (!env.productSettingsFile.empty()) places.files.push_back(env.productSettingsFile);
  if (!env.iniDir.empty()) places.files.push_back(env.iniDir / "Kaldeo.ini");

  places.fileNames << QString::fromLatin1(kAppInfoFileName) << QStringLiteral("Kaldeo.ini");
  if (!env.productSettingsFile.empty())
    places.fileNames << text(env.productSettingsFile.filename());
  const TAppInfoPublished& a = env.appInfo;
  for (const QString& name : {a.dataDefFile, a.dataFile, a.dataBackupFile, a.dataIniFile})
    places.fileNames << name;
  for (const QString& name : a.dataInitFiles) places.fileNames << name;
  // The data information file is named after the database file.
  if (!a.dataFile.isEmpty()) {
    // Only the extension changes: "X.FDB" adds "X.ini" to the names.
    fs::path info = QFile::encodeName(a.dataFile).toStdString();
    info.replace_extension(".ini");
    places.fileNames << text(info);
  }
  places.fileNames.removeAll(QString());
  places.fileNames.removeDuplicates();
  return places;
}

// Unlike the folders from the environment, the chosen data folder is added even if it holds the
// program or documents folder. The index is not updated here, so prepareLookup must follow if it
// is in use.
void TOutputTargetPlaces::addDataFolder(const fs::path& folder) {
  if (!folder.empty() && fileutil::isSafePath(folder)) folders.push_back(folder);
}

// Resolves each folder once instead of at every check. The key is the canonical path; the value
// keeps the folder as it was given, for the message.
void TOutputTargetPlaces::prepareLookup() {
  folderIndex.clear();
  for (const fs::path& folder : folders)
    folderIndex.emplace(canonicalPlace(folder).string(), folder);
}

// The order of the tests decides which reason the user sees: a ".fdb" file inside a data folder is
// reported as a database file, not as lying in that folder.
TOutputTargetCheck CheckOutputTarget(const fs::path& target, const TOutputTargetPlaces& places) {
  TOutputTargetCheck c;
  const fs::path name = target.filename();
  // A path ending in a separator, such as "out/", has an empty last element and is refused here as
  // well.
  if (target.empty() || name.empty() || name == "." || name == "..") {
    return refuse(c, TOutputRefusal::NoFileName, target);
  }
  // Links are followed first so that the later rules judge the real file: a link "out.xml" that
  // leads to a settings file is refused.
  const fileutil::ResolvedPath resolved = fileutil::resolveLinks(target);
  if (resolved.loop) return refuse(c, TOutputRefusal::LinkLoop, target);
  std::error_code ec;
  // A folder part that cannot be resolved (missing, or a file) cannot be written into either;
  // the save says so. The lexical form still meets the rules below.
  c.resolved = resolved.ok() ? resolved.path : fs::absolute(target, ec).lexically_normal();
  c.viaLink = resolved.viaLink;

  QString reason;
  const fileutil::FileKind kind = fileutil::fileKindOf(c.resolved, &reason);
  using fileutil::FileKind;
  if (kind == FileKind::Directory) return refuse(c, TOutputRefusal::Folder, target);
  if (fileutil::isSpecialKind(kind)) return refuse(c, TOutputRefusal::SpecialFile, target);
  // Both names are tested, so neither a link with a database extension nor a link to a file with
  // one gets through.
  if (kind == FileKind::DatabaseFile || hasDatabaseExtension(target) ||
      hasDatabaseExtension(c.resolved))
    return refuse(c, TOutputRefusal::DatabaseFile, target);

  const fs::path real = canonicalPlace(c.resolved);
  for (const fs::path& f : places.files) {
    if (canonicalPlace(f) == real) return refuse(c, TOutputRefusal::SettingsFile, target);
  }
  if (nameIn(target, places.fileNames) || nameIn(c.resolved, places.fileNames))
    return refuse(c, TOutputRefusal::SettingsFile, target);
  if (!places.folderIndex.empty()) {
    // The resolved target and each of its parents, up to the root.
    for (fs::path p = real;; p = p.parent_path()) {
      // For "/a/b/c.xml" the keys tried are the file itself, "/a/b", "/a" and "/". This finds the
      // same folders as the comparison in the else branch.
      const auto it = places.folderIndex.find(p.string());
      if (it != places.folderIndex.end())
        return refuse(c, TOutputRefusal::DataFolder, target, text(it->second));
      // The root is its own parent, so without this test the loop would not end.
      if (p.empty() || p == p.parent_path()) break;
    }
  } else {
    for (const fs::path& folder : places.folders) {
      if (isInsideOrEqual(real, canonicalPlace(folder)))
        return refuse(c, TOutputRefusal::DataFolder, target, text(folder));
    }
  }

  // Folders, special files and databases have already been refused, so the default covers the
  // other kinds of existing content, which must not be overwritten.
  switch (kind) {
    case FileKind::Missing:
    case FileKind::EmptyFile:
    case FileKind::XmlFile:
      return c;
    case FileKind::Unreadable:
      return refuse(c, TOutputRefusal::NotIntermediate, target, reason);
    default:
      return refuse(c, TOutputRefusal::NotIntermediate, target);
  }
}

fs::path ComparableTargetPath(const fs::path& target) {
  const fileutil::ResolvedPath r = fileutil::resolveLinks(target);
  if (r.ok()) return r.path;
  std::error_code ec;
  return fs::absolute(target, ec).lexically_normal();
}

// The paths are compared first because equivalent needs existing files; its error for missing ones
// counts as "not the same". For existing files it also recognises two hard links to one file.
bool SameTargetFile(const fs::path& a, const fs::path& b) {
  const fs::path ca = ComparableTargetPath(a), cb = ComparableTargetPath(b);
  if (ca == cb) return true;
  std::error_code ec;
  return fs::equivalent(ca, cb, ec) && !ec;
}

// Links stay unresolved here, unlike in ComparableTargetPath: the path is only made absolute and
// freed of "." and "..".
std::filesystem::path WrittenTargetPath(const std::filesystem::path& target) {
  std::error_code ec;
  return std::filesystem::absolute(target, ec).lexically_normal();
}

// Returns the first problem found, or an empty text when there is none. Nothing is created or
// changed on disk.
QString TargetNameProblem(const std::filesystem::path& target) {
  const QString name = QFile::decodeName(target.c_str());
  // A byte the file system's encoding (UTF-8) cannot carry came in as the replacement
  // character and would make a file of another name.
  if (name.contains(QChar::ReplacementCharacter))
    return QStringLiteral(
        "ファイル名にファイルシステムの文字コード（UTF-8）で表せない文字があります。");
  // Runs over the whole path as given, so a tab in a folder name is reported too.
  for (const QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return QStringLiteral("ファイル名に制御文字（改行やタブなど）が含まれています。");
  }
  const std::filesystem::path written = WrittenTargetPath(target);
  // (No name at all is the target check's own refusal.)
  if (const QString fileName = QFile::decodeName(written.filename().c_str());
      !fileName.isEmpty() && fileName.trimmed().isEmpty())
    return QStringLiteral("ファイル名が空白だけです。");
  // The save writes beside the file under the name plus a suffix of its own first.
  const std::string last = written.filename().string();
  // The limit counts bytes, not characters: 50 kana take 150 bytes in UTF-8.
  if (last.size() > kTargetNameLimit)
    return QStringLiteral("ファイル名が長すぎます（%1 バイト、%2 バイトまで）。")
        .arg(last.size())
        .arg(kTargetNameLimit);
  // Measured on the absolute path, so a short relative name also counts the current folder in
  // front of it.
  if (written.string().size() > kTargetPathLimit)
    return QStringLiteral("パスが長すぎます（%1 バイトまで）。").arg(kTargetPathLimit);
  std::error_code ec;
  // A parent that is a file, or whose state cannot be read, is reported in the same way as a
  // missing one.
  if (!std::filesystem::is_directory(written.parent_path(), ec))
    return QStringLiteral("保存先のフォルダ「%1」がありません。")
        .arg(QFile::decodeName(written.parent_path().c_str()));
  return {};
}
