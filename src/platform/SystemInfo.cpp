/*
 * Works out where the program's folders are, who the user and the machine are, and which mounts
 * are network shares. The documents, application-data and desktop lookups take an environment
 * override first, then the desktop's or system's own location, and fall back on programFolder()
 * when that is unknown. Mount questions share one parser: allMounts() splits a mountinfo text,
 * networkMounts() keeps the network types, and networkShareRoots() keeps those that hold a share
 * folder. The overloads without a text argument read the table through mountTable() at each call.
 * Nothing found is cached here, so a later call sees a changed mount or settings file.
 */
#include "platform/SystemInfo.h"

#include "platform/EnvVars.h"
#include "platform/FileUtils.h"
#include "platform/ShareRoots.h"

#include <pwd.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QStringList>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform {
namespace {

// Folders are handed out without a final delimiter.
std::filesystem::path envPath(const envvars::Var& var) {
  // An unset variable gives an empty path, which the callers take as "no override".
  const char* v = envvars::get(var);
  return v ? fileutil::excludeTrailingDelimiter(v) : std::filesystem::path();
}

std::filesystem::path qtPath(const QString& p) {
  return fileutil::excludeTrailingDelimiter(p.toStdString());
}

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescapeMountField(std::string_view s) {
  // "\040" becomes 0*64 + 4*8 + 0 = 32, a space. Decoded characters are not looked at again, so
  // "\134040" yields a backslash followed by the plain text 040.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The first digit stops at 3 because \377 is 255, the largest byte. A sequence cut off by the
    // end of the text is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool isNetworkFsType(const QString& t) {
  // The whole type name must match, case included; FUSE file systems are listed as "fuse." plus a
  // subtype, hence the double entries.
  static const QStringList kTypes = {"nfs",   "nfs4",  "cifs",           "smb3",
                                     "smbfs", "sshfs", "fuse.sshfs",     "9p",
                                     "ceph",  "afs",   "fuse.glusterfs", "glusterfs",
                                     "ncpfs", "davfs", "fuse.davfs2",    "fuse.rclone"};
  return kTypes.contains(t);
}

bool holdsShareFolder(const std::filesystem::path& mount) {
  std::error_code ec;
  // File names are case-sensitive here, so just these three spellings count. With the error_code
  // overload an unreadable mount counts as not holding the folder instead of throwing.
  for (const char* name : {"tolvanezaimu", "TOLVANEZAIMU", "TolvaneZaimu"}) {
    if (std::filesystem::is_directory(mount / name, ec)) return true;
  }
  return false;
}

}  // namespace

std::filesystem::path executableFolder() {
  std::error_code ec;
  // The link names the running binary however it was started; if it cannot be read, the working
  // folder stands in.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

namespace {

constexpr char kSettingsFile[] = "AppInfo.ini";
constexpr char kSystemSettingsFolder[] = "/etc/kaldeo";

// $XDG_CONFIG_HOME or $XDG_STATE_HOME when absolute (a relative one would depend on the
// working folder, so desktop programs ignore it), else the given folder under the home.
std::filesystem::path xdgFolder(const char* variable, const char* underHome) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  // Without a usable HOME, the home folder comes from the account's password entry.
  if (!home || home[0] != '/') {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  return home ? std::filesystem::path(home) / underHome : std::filesystem::path();
}

// The folder and the installed flag come out of one search, so programFolder() and
// installedLayout() follow the same order.
struct ProgramPlace {
  std::filesystem::path folder;
  bool installed = false;
};

ProgramPlace programPlace() {
  // The first hit wins. The override is taken without looking for the settings file in it, and
  // does not count as installed.
  if (auto p = envPath(envvars::kProgramDir); !p.empty()) return {p, false};
  std::error_code ec;
  const std::filesystem::path exe = executableFolder();
  if (std::filesystem::exists(exe / kSettingsFile, ec)) return {exe, false};
  const std::filesystem::path own = xdgFolder("XDG_CONFIG_HOME", ".config");
  // An empty base must be skipped: joined with "kaldeo" it would become a relative path, looked up
  // in the working folder.
  if (!own.empty() && std::filesystem::exists(own / "kaldeo" / kSettingsFile, ec))
    return {own / "kaldeo", true};
  // The last resort is returned whether or not it holds the settings file.
  return {kSystemSettingsFolder, true};
}

}  // namespace

std::filesystem::path programFolder() { return programPlace().folder; }

bool installedLayout() { return programPlace().installed; }

std::filesystem::path userLogFolder() {
  const std::filesystem::path state = xdgFolder("XDG_STATE_HOME", ".local/state");
  // With no home known the result stays empty, rather than a relative "kaldeo" under the working
  // folder.
  return state.empty() ? std::filesystem::path() : state / "kaldeo";
}

std::filesystem::path documentsFolder() {
  if (auto p = envPath(envvars::kDocuments); !p.empty()) return p;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return docs.isEmpty() ? programFolder() : qtPath(docs);
}

std::filesystem::path appDataFolder(bool common) {
  if (auto p = envPath(common ? envvars::kCommonAppData : envvars::kUserAppData); !p.empty()) {
    return p;
  }
  // The common folder is decided here and does not depend on the user's XDG settings.
  if (common) return "/var/lib/kaldeo";
  const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return user.isEmpty() ? programFolder() : qtPath(user);
}

std::filesystem::path specialFolder(const QString& name) {
  std::filesystem::path p;
  // The names are compared with case: "Desktop" would end at the program folder.
  if (name == QLatin1String("desktop")) {
    p = envPath(envvars::kDesktop);
    if (p.empty()) p = qtPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  } else if (name == QLatin1String("mydocument")) {
    p = documentsFolder();
  }
  return p.empty() ? programFolder() : p;
}

std::filesystem::path systemDirectory() { return "/usr/lib"; }
std::filesystem::path systemDriveRoot() { return "/"; }

QString computerName() {
  if (std::optional<QString> v = envvars::text(envvars::kComputerName)) return *v;
  // The buffer is zeroed and its last byte withheld from gethostname(), so the name is terminated
  // even if it was cut short.
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return QString();
  return QString::fromLocal8Bit(buf.data());
}

QString userName() {
  if (std::optional<QString> v = envvars::text(envvars::kUserName)) return *v;
  // The account of the process, not $USER or the controlling terminal's login (both missing
  // or stale under services and su).
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() returns -1 when the system states no limit, hence the fixed size.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  // A missing account is reported as success with a null result, so both are tested. The name
  // points into buf and is converted while buf still lives.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
    return QString::fromLocal8Bit(found->pw_name);
  }
  if (const char* v = std::getenv("USER"); v && *v) return QString::fromLocal8Bit(v);
  return QString();
}

// Mounts come out in table order, which mountSourceOf() needs to tell which of two mounts on one
// point is the later.
std::vector<NetworkMount> allMounts(std::string_view mountinfo) {
  std::vector<NetworkMount> out;
  std::size_t start = 0;
  while (start < mountinfo.size()) {
    std::size_t nl = mountinfo.find('\n', start);
    if (nl == std::string_view::npos) nl = mountinfo.size();
    const std::string_view line = mountinfo.substr(start, nl - start);
    start = nl + 1;
    std::vector<std::string_view> fields;
    std::size_t f = 0;
    while (f < line.size()) {
      while (f < line.size() && line[f] == ' ') ++f;
      std::size_t e = line.find(' ', f);
      if (e == std::string_view::npos) e = line.size();
      if (e > f) fields.push_back(line.substr(f, e - f));
      f = e;
    }
    // id parent major:minor root mountpoint options [optional...] - fstype source superopts
    std::size_t sep = 6;
    while (sep < fields.size() && fields[sep] != "-") ++sep;
    // In "36 25 0:40 / /mnt/s rw shared:1 - nfs srv:/x rw" the "-" is field 7, so the type is
    // field 8 and the source field 9. Lines too short for these are skipped.
    if (fields.size() < 5 || sep + 2 >= fields.size()) continue;
    const QString type =
        QString::fromUtf8(fields[sep + 1].data(), static_cast<qsizetype>(fields[sep + 1].size()));
    // Unescaping has to follow the split, or a space inside a name would part it into two fields.
    const std::string source = unescapeMountField(fields[sep + 2]);
    out.push_back({unescapeMountField(fields[4]), type, QString::fromStdString(source)});
  }
  return out;
}

std::vector<NetworkMount> networkMounts(std::string_view mountinfo) {
  std::vector<NetworkMount> out;
  for (auto& m : allMounts(mountinfo))
    if (isNetworkFsType(m.fsType)) out.push_back(std::move(m));
  return out;
}

namespace {
std::string mountTable() {
  std::filesystem::path file = envPath(envvars::kMountInfo);
  if (file.empty()) file = "/proc/self/mountinfo";
  // Read to the end, since files under /proc report no useful size. A file that cannot be opened
  // gives an empty text and so no mounts.
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

QString mountSourceOf(const std::filesystem::path& path, std::string_view mountinfo) {
  std::error_code ec;
  // Resolves symbolic links in the part that exists, so a link into a share is attributed to that
  // share, and the path's tail need not exist yet.
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec) p = path.lexically_normal();
  const NetworkMount* best = nullptr;
  std::size_t bestDepth = 0;
  // Held in a local because best points into it until the result is built.
  const std::vector<NetworkMount> mounts = allMounts(mountinfo);
  for (const NetworkMount& m : mounts) {
    auto mi = m.mountPoint.begin();
    auto pi = p.begin();
    std::size_t depth = 0;
    // Compares whole components, so "/mnt/ab" is not under "/mnt/a". For "/mnt/a/f" the mount "/"
    // has depth 1 and "/mnt/a" depth 3, and the deeper one wins.
    for (; mi != m.mountPoint.end() && pi != p.end() && *mi == *pi; ++mi, ++pi) ++depth;
    // A component left over means the path lies outside this mount; an empty one merely comes from
    // a trailing slash.
    if (mi != m.mountPoint.end() && !mi->empty()) continue;
    // The later of two mounts on one point hides the earlier one.
    if (!best || depth >= bestDepth) {
      best = &m;
      bestDepth = depth;
    }
  }
  if (!best) return {};
  return best->fsType + QStringLiteral(" ") + best->source + QStringLiteral(" ") +
         QString::fromStdString(best->mountPoint.string());
}

QString mountSourceOf(const std::filesystem::path& path) {
  return mountSourceOf(path, mountTable());
}

std::vector<NetworkMount> networkShareRoots(std::string_view mountinfo) {
  std::vector<NetworkMount> out;
  for (auto& m : networkMounts(mountinfo)) {
    // The disk is touched for network mounts only, as the type was filtered before.
    if (holdsShareFolder(m.mountPoint)) out.push_back(std::move(m));
  }
  return out;
}

std::vector<NetworkMount> networkShareRoots() { return networkShareRoots(mountTable()); }

bool isOnNetworkShare(const std::filesystem::path& folder) {
  return shareDriveOf(folder).has_value();
}

char nextFreeDriveLetter(const QString& used) {
  // With "zY" in use the answer is 'X'. A, B and C are never handed out.
  for (char c = 'Z'; c >= 'D'; --c) {
    if (!used.contains(QLatin1Char(c), Qt::CaseInsensitive)) return c;
  }
  return '\0';
}

}  // namespace platform
