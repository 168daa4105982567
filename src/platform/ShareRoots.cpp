/*
 * Builds the list of share drives afresh on each call and answers lookups against it. The path of
 * the settings file is the only state kept between calls, guarded by a mutex and set before the
 * first query that should see configured drives. Configured folders are taken first and claim
 * their letters, then network mounts fill the letters left over. Lookups by path or letter walk
 * that list in order, so the first match wins.
 */
#include "platform/ShareRoots.h"

#include <QStringList>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/EnvVars.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/SystemInfo.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::mutex g_mutex;
fs::path g_settingsFile;

// Purely lexical: "/srv/x/../kaldeo/" becomes "/srv/kaldeo", but symbolic links are not resolved.
// Paths must pass through here before they are compared.
fs::path clean(const fs::path& p) {
  return fileutil::excludeTrailingDelimiter(p.lexically_normal());
}

// The share folder below a drive root as spelt on disk (the product family writes it in
// several cases); the lower-case name when none is there.
fs::path shareFolderOf(const fs::path& root, bool& exists) {
  // The error_code overload keeps an unreadable or vanished mount from throwing; it simply counts
  // as not there.
  std::error_code ec;
  for (const char* name : {"tolvanezaimu", "TOLVANEZAIMU", "TolvaneZaimu"}) {
    if (fs::is_directory(root / name, ec)) {
      exists = true;
      return root / name;
    }
  }
  exists = false;
  return root / kShareFolderName;
}

bool isShareFolderName(const fs::path& name) {
  return QString::fromStdString(name.string())
             .compare(QLatin1String(kShareFolderName), Qt::CaseInsensitive) == 0;
}

ShareDrive makeDrive(char letter, const fs::path& folder, bool configured) {
  ShareDrive d;
  d.letter = letter;
  d.configured = configured;
  const fs::path f = clean(folder);
  std::error_code ec;
  // "/srv/kaldeo/TOLVANEZAIMU" gives the root "/srv/kaldeo" and keeps the share root as written,
  // while "/srv/kaldeo" becomes the root and has its share folder looked up on disk.
  if (isShareFolderName(f.filename())) {
    d.root = f.parent_path();
    d.shareRoot = f;
    d.reachable = fs::is_directory(f, ec);
  } else {
    d.root = f;
    d.shareRoot = shareFolderOf(f, d.reachable);
  }
  return d;
}

// True when path lies in base (or is base), component by component.
bool within(const fs::path& base, const fs::path& path) {
  // An empty base has no components to disagree and would otherwise contain every path.
  if (base.empty()) return false;
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a final "" component of "x/"
    // Whole components must match, so "/srv/kaldeo" contains "/srv/kaldeo/a" but not
    // "/srv/kaldeo2".
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

std::string mountTable() {
  fs::path file;
  if (const char* v = envvars::get(envvars::kMountInfo)) file = v;
  if (file.empty()) file = "/proc/self/mountinfo";
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

QString ShareDrive::displayName() const {
  return QString(QLatin1Char(letter)) + QStringLiteral(": ") +
         QString::fromStdString(root.string());
}

void setShareSettingsFile(const fs::path& file) {
  std::lock_guard lock(g_mutex);
  g_settingsFile = file;
}

fs::path shareSettingsFile() {
  std::lock_guard lock(g_mutex);
  return g_settingsFile;
}

std::vector<ShareDrive> shareDrives(const IniFile& settings, std::string_view mountinfo) {
  std::vector<ShareDrive> out;
  QString used;
  for (const QString& key : settings.readSection(QString::fromLatin1(kShareDriveSection))) {
    const QString k = key.trimmed().toUpper();
    if (k.size() != 1 || k[0] < QLatin1Char('A') || k[0] > QLatin1Char('Z')) continue;
    if (used.contains(k)) continue;
    const QString value =
        settings.readString(QString::fromLatin1(kShareDriveSection), key).trimmed();
    if (value.isEmpty()) continue;
    const fs::path folder = fileutil::fromStoredPath(value);
    // A bare root would make every path a shared one.
    if (!folder.is_absolute() || !fileutil::isSafePath(folder)) continue;
    // The letter is claimed only after its folder has passed the checks, so a rejected entry
    // leaves it free for a mount.
    used += k;
    out.push_back(makeDrive(k[0].toLatin1(), folder, true));
  }
  for (const NetworkMount& m : networkShareRoots(mountinfo)) {
    const fs::path root = clean(m.mountPoint);
    // A mount may be either the drive root or the share folder itself, so both are compared.
    const bool known = std::any_of(out.begin(), out.end(), [&](const ShareDrive& d) {
      return d.root == root || d.shareRoot == root;
    });
    if (known) continue;
    const char letter = nextFreeDriveLetter(used);
    // No letter is left, and the remaining mounts are dropped.
    if (letter == '\0') break;
    used += QLatin1Char(letter);
    out.push_back(makeDrive(letter, root, false));
  }
  return out;
}

std::vector<ShareDrive> shareDrives() {
  const fs::path file = shareSettingsFile();
  IniFile settings;
  if (!file.empty()) settings = IniFile(file);
  return shareDrives(settings, mountTable());
}

std::vector<ShareDrive> reachableShareDrives() {
  std::vector<ShareDrive> all = shareDrives();
  // Filtering comes after lettering, so an unreachable drive still holds its letter and the others
  // keep theirs.
  std::erase_if(all, [](const ShareDrive& d) { return !d.reachable; });
  return all;
}

std::optional<ShareDrive> shareDriveOf(const std::vector<ShareDrive>& drives,
                                       const fs::path& path) {
  const fs::path p = clean(path);
  for (const ShareDrive& d : drives) {
    if (within(d.shareRoot, p) || within(d.root, p)) return d;
  }
  return std::nullopt;
}

std::optional<ShareDrive> shareDriveOf(const fs::path& path) {
  // Rereads the settings and the mount table; to look up many paths, fetch the list once and use
  // the other overload.
  return shareDriveOf(shareDrives(), path);
}

std::optional<ShareDrive> shareDriveByLetter(char letter) {
  for (const ShareDrive& d : shareDrives())
    if (QChar(d.letter) == QChar(letter).toUpper()) return d;
  return std::nullopt;
}

}  // namespace platform
