#pragma once
// Copying the files of a data set between a data folder and its share, so that a copy that
// fails, or a process that dies, at any point leaves the target folder as it was.
//
// Every file is first copied to a temporary name in the target folder (".kaldeo-copy-"
// prefix), flushed to disk and read back: its size and checksum must equal those of the
// source as read. Only when every file of the set is complete are the temporary files
// renamed over their targets, one rename each. A failure before that removes the temporary
// files and leaves the target untouched; temporary files left by a process that died are
// removed by the next copy into that folder.
#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

namespace fileutil {

inline constexpr char kCopyTempPrefix[] = ".kaldeo-copy-";

struct DataCopyResult {
  bool ok = true;
  std::filesystem::path file;  // the source file that failed
  QString reason;              // what went wrong, for the detail of an error message
};

// The files of folder whose name is stem.* (every extension), sorted by name.
std::vector<std::filesystem::path> dataSetFiles(const std::filesystem::path& folder,
                                                const std::filesystem::path& dataFileName);

// Copies files into targetFolder (which must exist), under their own names.
DataCopyResult copyDataSetFiles(const std::vector<std::filesystem::path>& files,
                                const std::filesystem::path& targetFolder);

// Removes temporary copy files that a died process left in folder.
void removeStaleCopies(const std::filesystem::path& folder);

// Test seam, called after each file has been staged (index from 0). A test may throw from it
// to make the copy fail there. The environment variable KALDEO_TEST_STOP_COPY_AFTER=n ends
// the process (exit code 86) right after the n-th file was staged, before the next one.
void setCopyStageHookForTests(std::function<void(std::size_t index, const std::filesystem::path&)>);

}  // namespace fileutil
