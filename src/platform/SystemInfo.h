#pragma once
// Facts about the machine and the user that the original read from Windows: shell folders,
// the system directory and drive, computer and user names, network drives. Each location can
// be redirected by an environment variable, so tests and the demo never touch the real home.
#include <QString>
#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {

// The folder of AppInfo.ini and the program's own files: KALDEO_PROGRAM_DIR; else the
// running executable's folder when AppInfo.ini lies beside it (a build tree, a copied
// installation); else, for an installed program, the user's own $XDG_CONFIG_HOME/kaldeo
// (~/.config/kaldeo) when it holds AppInfo.ini, else the system-wide /etc/kaldeo.
std::filesystem::path programFolder();
// Whether programFolder() is one of the installed places (the user's or /etc/kaldeo): the
// program's parent folder is then no place to write into.
bool installedLayout();
// The folder of the running executable.
std::filesystem::path executableFolder();
// The user's state folder for this program's logs: $XDG_STATE_HOME/kaldeo, else
// ~/.local/state/kaldeo. Not created here.
std::filesystem::path userLogFolder();
// KALDEO_DOCUMENTS, else the XDG documents folder, else the program folder.
std::filesystem::path documentsFolder();
// The application-data folder: common (all users) or the user's.
// Common: KALDEO_COMMON_APPDATA, else /var/lib/kaldeo (written at run time, so not /usr).
// User: KALDEO_USER_APPDATA, else the user's XDG data folder. The program folder when none.
std::filesystem::path appDataFolder(bool common);
// "desktop" (KALDEO_DESKTOP, else the XDG desktop) and "mydocument"; the program folder for
// any other name or when the folder is unknown.
std::filesystem::path specialFolder(const QString& name);

// The stand-in for the Windows system directory: "/usr/lib".
std::filesystem::path systemDirectory();
// The stand-in for the system drive root: "/".
std::filesystem::path systemDriveRoot();
// Windows major version the program behaves as.
constexpr int windowsMajorVersion() { return 10; }

// KALDEO_COMPUTERNAME, else gethostname(); KALDEO_USERNAME, else the login name.
QString computerName();
QString userName();

// User account control is off on this platform (EnableLUA 0), so every folder is writable as
// far as that check goes; the real permission errors come from the file operations.
inline bool checkWritableFolder(std::filesystem::path& /*folder*/) { return true; }
inline bool checkWritableFile(std::filesystem::path& /*file*/) { return true; }

// A mounted network file system that holds a "tolvanezaimu" folder: the stand-in for a mapped
// network drive with the product's shared data.
struct NetworkMount {
  std::filesystem::path mountPoint;
  QString fsType;
  QString source;
};
// Network file systems (nfs, cifs, smb3, sshfs, 9p, ...) listed in a mountinfo text.
std::vector<NetworkMount> networkMounts(std::string_view mountinfo);
// Every mount of a mountinfo text, network or not.
std::vector<NetworkMount> allMounts(std::string_view mountinfo);
// "fstype source mountpoint" of the mount that holds path (KALDEO_MOUNTINFO or
// /proc/self/mountinfo); empty when the table lists none. A share that was unmounted, or
// replaced by another, answers differently, which the device number of a network mount
// does not tell reliably.
QString mountSourceOf(const std::filesystem::path& path);
QString mountSourceOf(const std::filesystem::path& path, std::string_view mountinfo);
// Those of networkMounts(KALDEO_MOUNTINFO or /proc/self/mountinfo) with a "tolvanezaimu"
// folder.
std::vector<NetworkMount> networkShareRoots();
std::vector<NetworkMount> networkShareRoots(std::string_view mountinfo);
// True when folder lies on a share drive (platform/ShareRoots.h): a configured share root or
// a network mount holding the share folder, the stand-ins for a mapped network drive.
bool isOnNetworkShare(const std::filesystem::path& folder);
// The next free drive letter from 'Z' downwards ('D' is the last), or '\0' when none;
// used lists the letters already taken (case-insensitive).
char nextFreeDriveLetter(const QString& used);

}  // namespace platform
