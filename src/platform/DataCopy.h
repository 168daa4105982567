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
#include <string_view>
#include <vector>

namespace fileutil {

inline constexpr char kCopyTempPrefix[] = ".kaldeo-copy-";

struct DataCopyResult {
  bool ok = true;
  std::filesystem::path file;  // the source file that failed
  QString reason;              // what went wrong, for the detail of an error message
};

// The files of folder whose name is stem.* (every extension), sorted by name; links, folders
// and the copy's, the rebuild's and the information writer's own files (a second dot after
// the stem: "qzacc.fdb.rebuild.old", "qzacc.ini.Ab12Cd") are no part of the data set.
std::vector<std::filesystem::path> dataSetFiles(const std::filesystem::path& folder,
                                                const std::filesystem::path& dataFileName);

// Empty when folder itself and its stem.* entries are no links and only plain files or
// folders; else what is wrong, for a message. Data sets with such entries are not exchanged.
QString foreignEntries(const std::filesystem::path& folder,
                       const std::filesystem::path& dataFileName);

// Copies files into targetFolder (which must exist), under their own names. No link is
// followed in the last component of either folder or in a file name; staged files are
// private (0600) until they take the mode, owner and group of the file they replace. step
// names the copy for testStep ("<step>-copy-<n>" after the n-th file is staged,
// "<step>-rename-<n>" after it is put in place).
DataCopyResult copyDataSetFiles(const std::vector<std::filesystem::path>& files,
                                const std::filesystem::path& targetFolder,
                                std::string_view step = {});

// Test seam: ends the process with exit code 86 when the environment variable
// KALDEO_TEST_STOP_AT names this step, so that a test can stop a run at every step in turn.
void testStep(std::string_view step);

// Removes temporary copy files that a died process left in folder.
void removeStaleCopies(const std::filesystem::path& folder);

// Test seam, called after each file has been staged (index from 0). A test may throw from it
// to make the copy fail there. The environment variable KALDEO_TEST_STOP_COPY_AFTER=n ends
// the process (exit code 86) right after the n-th file was staged, before the next one.
void setCopyStageHookForTests(std::function<void(std::size_t index, const std::filesystem::path&)>);

}  // namespace fileutil
