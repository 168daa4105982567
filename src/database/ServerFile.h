#pragma once
// File and folder operations on data folders that depend on the connection mode: in
// stand-alone mode (0) they work on local files; in client/server modes (1, 2) the data
// folders lie on the database server's disks and the server's procedures of the system
// database do the work (TDM::ServerFileOperation). Any other mode does nothing and gives
// false (or an empty path).
#include <filesystem>

class TDM;

bool DirectoryExistsByMode(const std::filesystem::path& path, int mode);
// Creates the folder with all missing parents.
bool MakeDirectoryByMode(const std::filesystem::path& path, int mode);
// Deletes the folder and its contents; confirm shows the failure to the user (stand-alone).
bool RemoveDirectoryByMode(const std::filesystem::path& path, int mode, bool confirm);
bool FileExistsByMode(const std::filesystem::path& path, int mode);
bool DeleteFileByMode(const std::filesystem::path& path, int mode, bool confirm);
bool CopyFileByMode(const std::filesystem::path& source, const std::filesystem::path& target,
                    int mode);
// Stand-alone: a rename. Server: copy, then delete the source only when the copy succeeded.
bool MoveFileByMode(const std::filesystem::path& source, const std::filesystem::path& target,
                    int mode);
// The short (8.3) form; stand-alone it is the path itself.
std::filesystem::path ShortPathByMode(const std::filesystem::path& path, int mode);

// The same two for a given data module (the ones above use the process-wide DM()).
bool FileExistsByMode(TDM& dm, const std::filesystem::path& path, int mode);
std::filesystem::path ShortPathByMode(TDM& dm, const std::filesystem::path& path, int mode);
