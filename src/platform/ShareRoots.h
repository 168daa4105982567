#pragma once
// The stand-ins for the mapped network drives that hold the product's shared data sets.
//
// A share drive is a folder that plays a drive root ("Z:\") and holds the folder
// "tolvanezaimu", the share root. Drives come from two places:
// - the product settings file, section SHAREDRIVE, one key per drive: the key is the letter
//   that names the drive (and becomes DRIVELETTER of the server lists), the value the folder
//   ("Z=/srv/kaldeo"); a value that already ends in the share folder is taken as the share
//   root itself;
// - mounted network file systems (the mount table, platform::networkShareRoots, which tests
//   redirect with KALDEO_MOUNTINFO) holding a share folder, each given the next free letter
//   from Z downwards.
// Every path handed out is native and has no final delimiter.
#include <QString>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

class IniFile;

namespace platform {

inline constexpr char kShareFolderName[] = "tolvanezaimu";
inline constexpr char kShareDriveSection[] = "SHAREDRIVE";

struct ShareDrive {
  char letter = '\0';               // upper-case 'A'..'Z'
  std::filesystem::path root;       // the folder that stands in for the drive root
  std::filesystem::path shareRoot;  // root / "tolvanezaimu" (as spelt on disk)
  bool configured = false;          // from the settings file, not from the mount table
  bool reachable = false;           // the share root exists as a folder
  // "Z: /srv/kaldeo" as the drive list shows it.
  QString displayName() const;
};

// The settings file that holds SHAREDRIVE (the product settings file). Set at start-up and by
// tests; empty means none.
void setShareSettingsFile(const std::filesystem::path& file);
std::filesystem::path shareSettingsFile();

// Configured drives (in the order of the file, invalid keys skipped, a letter used twice
// only the first time), then the network mounts that hold a share folder and are not already
// configured, lettered from Z downwards past the letters in use.
std::vector<ShareDrive> shareDrives(const IniFile& settings, std::string_view mountinfo);
// The same from shareSettingsFile() and the mount table.
std::vector<ShareDrive> shareDrives();
// Only the drives whose share root is there (the drive list of the shared data selection).
std::vector<ShareDrive> reachableShareDrives();

// The drive whose share root (or drive root) contains path, compared component by
// component; nullopt for a path on no share drive.
std::optional<ShareDrive> shareDriveOf(const std::filesystem::path& path);
std::optional<ShareDrive> shareDriveOf(const std::vector<ShareDrive>& drives,
                                       const std::filesystem::path& path);
// The drive of a letter (case-insensitive).
std::optional<ShareDrive> shareDriveByLetter(char letter);

}  // namespace platform
