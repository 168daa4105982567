#pragma once
// The one check of an intermediate-file target, shared by the wizard (page 4 and the save),
// a host start (the host's file, at the save) and kaldeo-export (every target, before any
// export runs). Saving replaces the file, so a mistyped path must never cost the books, the
// settings of the installation, or a device:
//
// - accepted: a new file, an existing empty regular file (a host may create its file in
//   advance), an existing regular file that is an XML document (a previous intermediate
//   file);
// - refused: a database file (by content or by name), anything inside the installation's
//   data folders, its system database folder or a data set's folder, the settings files of
//   the installation (AppInfo.ini, the product settings file, Kaldeo.ini, the data
//   information files), a folder, FIFO, socket or device, and any other existing file.
//
// Symbolic links are followed: the rules apply to the file the link ends at, which is the
// file the save replaces. A target whose folder does not exist is not refused here: the save
// reports it (nothing is at risk).
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

// The places of the installation an intermediate file keeps out of.
struct TOutputTargetPlaces {
  std::vector<std::filesystem::path> folders;  // nothing inside them is written
  std::vector<std::filesystem::path> files;    // never written
  QStringList fileNames;  // names of the installation's files, refused in any folder

  // From the started environment: the data folder of the installation (or, where the program
  // folder or the documents folder lies inside it, its ini, log, temp and data folders), the
  // system database folder, the selected data set's folder, AppInfo.ini, the product
  // settings file, Kaldeo.ini and the file names AppInfo.ini gives. Empty parts are left out.
  static TOutputTargetPlaces fromEnvironment();
  // Adds a data set's folder (the command-line tool protects every folder of its run).
  void addDataFolder(const std::filesystem::path& folder);
  // Resolves every folder once, so that a check looks each of its target's parents up
  // instead of resolving and comparing every folder again: a run of thousands of targets
  // stays linear. Call again after adding folders.
  void prepareLookup();
  // The folders by their resolved form (filled by prepareLookup).
  std::unordered_map<std::string, std::filesystem::path> folderIndex;
};

// Why a target was refused (None: accepted).
enum class TOutputRefusal {
  None,
  NoFileName,      // the path ends in a delimiter, "." or ".."
  LinkLoop,        // the links do not end
  Folder,          // a folder
  SpecialFile,     // a FIFO, socket, device or other special file
  DatabaseFile,    // a database file, by content or by name
  SettingsFile,    // a settings file of the installation
  DataFolder,      // inside a protected folder
  NotIntermediate  // an existing file that is neither empty nor an XML document
};

struct TOutputTargetCheck {
  TOutputRefusal refusal = TOutputRefusal::None;
  std::filesystem::path resolved;  // where the file is written (links followed)
  bool viaLink = false;            // the target is a symbolic link
  QString message;                 // the user's message, naming the file and the reason
  bool ok() const { return refusal == TOutputRefusal::None; }
};

// Checks target (absolute or relative to the working folder) against places.
TOutputTargetCheck CheckOutputTarget(const std::filesystem::path& target,
                                     const TOutputTargetPlaces& places);

// The form a target of kaldeo-export is compared in to find two that name the same file:
// links followed, "." and ".." resolved, folders canonical.
std::filesystem::path ComparableTargetPath(const std::filesystem::path& target);
// True when a and b end at the same file (same comparable path, or the same existing file
// reached through a hard link).
bool SameTargetFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The file a target is written to: absolute and lexically clean, as the save takes it.
std::filesystem::path WrittenTargetPath(const std::filesystem::path& target);

// The longest file name of a target: the save first writes under the name plus ".XXXXXX",
// and a name has at most 255 bytes. The longest path, with that suffix, within PATH_MAX.
inline constexpr std::size_t kTargetNameLimit = 255 - 7;
inline constexpr std::size_t kTargetPathLimit = 4095 - 7;

// Why a target cannot be written as named (empty when it can), for page 4's Next and every
// target of kaldeo-export before the logon: bytes the file system's encoding cannot carry, a
// control character, a name of blanks only, a name or path too long, a folder that is not
// there. Said before the work, not found at the save after it.
QString TargetNameProblem(const std::filesystem::path& target);
