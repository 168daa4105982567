#pragma once
// Path, folder and file helpers of the framework, with the guards that keep the root and the
// system folder from being deleted, renamed, copied or moved. Errors meant for the user go
// through UserPrompt; the functions themselves keep no state.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace fileutil {

// The path without a final delimiter ("/" itself stays "/").
std::filesystem::path excludeTrailingDelimiter(const std::filesystem::path& p);
// The path with exactly one final delimiter.
std::filesystem::path includeTrailingDelimiter(const std::filesystem::path& p);
// A path stored by the product family (possibly made on Windows): every backslash becomes '/'.
std::filesystem::path fromStoredPath(const QString& stored);

// True when the folder exists; otherwise creates it with its missing parents and returns
// success. The bare root (or a drive root of a stored path) gives false, although it exists.
bool makeFolder(const std::filesystem::path& folder);
// Folders directly inside folder (names, or full paths with fullPaths), sorted by name.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder,
                                              bool fullPaths = false);
// Size in bytes; 0 when the file does not exist; -1 when it cannot be read or is no file.
std::int64_t fileSize(const std::filesystem::path& file);
// False for an empty path, the system directory, or a root ("/", or a drive root such as
// "C:" / "C:\" in a stored path); true otherwise.
bool isSafePath(const std::filesystem::path& p);
// The short (8.3) form of Windows is the path itself here; throws std::runtime_error
// "ファイルが見つかりません。" when it does not exist.
std::filesystem::path shortPath(const std::filesystem::path& p);

enum class ShellOperation { Delete, Rename, Copy, Move };

// Delete (a file or a whole folder) or rename path to newPath. Refuses unsafe paths with
// "ルート・システムディレクトリは、削除できません。<path> " / "...変更できません。<path> ".
// allowUndo moves a deleted item to the trash. A failure is shown as an error box when
// showErrors is set. Returns whether the operation succeeded.
bool shellDeleteOrRename(const std::filesystem::path& path, ShellOperation op, bool allowUndo,
                         bool showErrors, const std::filesystem::path& newPath = {});
// Copy or move source to target (into target when it is an existing folder), overwriting
// without asking and creating missing folders. Refuses unsafe paths with
// "指定ディレクトリ[source->target]の複写・移動はできません。 ". Failures are shown as an
// error box. Returns whether the operation succeeded.
bool shellCopyOrMove(const std::filesystem::path& source, const std::filesystem::path& target,
                     ShellOperation op);
// Copies one file over target. The copy goes to a temporary file beside target first, so a
// failed copy never leaves a partial target.
bool copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

// The framework's comma-split box: the text split at every ',' and shown one part per line
// in an error box.
void showCommaSplitError(const QString& text);

// Outcome of writeFileAtomically: which step failed (the target is no regular file,
// creating the temporary file, writing it, or putting it in place) and the reason.
struct AtomicWriteResult {
  enum class Stage { Done, NotAFile, Create, Write, Verify, Replace };
  Stage stage = Stage::Done;
  QString reason;
  bool ok() const { return stage == Stage::Done; }
};

// Writes bytes to a temporary file beside the target, checks every write, syncs it and only
// then renames it over the target. On failure the target is untouched and no temporary file
// is left. Written by hand rather than with QSaveFile, which was seen to commit a cut-off
// file under a file-size limit.
// A symbolic link is followed: the file it points to is the one replaced, through a temporary
// file in that file's own folder, and the link stays a link. A target that is (or whose link
// ends at) a folder, device, FIFO or socket is refused (NotAFile) and never replaced.
// verify, when given, reads the complete temporary file before it is put in place; a
// non-empty answer (what is wrong) fails the write at stage Verify with that reason.
AtomicWriteResult writeFileAtomically(
    const std::filesystem::path& target, std::string_view bytes,
    const std::function<QString(const std::filesystem::path& written)>& verify = {});

// Whether any process holds a lock on the file: the embedded database engine locks the file
// of every database it has attached (whichever process it runs in) and the kernel lets the
// lock go when that process ends, however it ends. nullopt when the file cannot be opened
// to look. Takes and at once gives back a lock of its own, without waiting.
std::optional<bool> fileHeldByAnyProcess(const std::filesystem::path& file);

}  // namespace fileutil
