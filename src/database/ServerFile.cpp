/*
 * Carries out file and folder operations either on the local disk or through stored procedures of
 * the system database, depending on the mode argument. The ...ByMode functions choose the side;
 * for modes 1 and 2 they call the two TDM methods, which send the path to the server in CP932 and
 * read back one result row. Those methods use the system database connection as they find it, or
 * open it for the one call and close it again. Database failures are reported here, so callers see
 * only false or an empty path.
 */
#include "database/ServerFile.h"

#include <QStringList>
#include <system_error>

#include "database/DM.h"
#include "database/ErrorReport.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/FileUtils.h"

namespace {

// An empty path counts as blank too: the search finds no character outside the set in either case.
bool isBlankPath(const std::filesystem::path& p) {
  return p.string().find_first_not_of(" \t\r\n") == std::string::npos;
}

// Paths travel to the server procedures as text in the connection character set.
std::string pathText(const std::filesystem::path& p) {
  return cp932::encode(QString::fromStdString(p.string()));
}

bool serverMode(int mode) { return mode == 1 || mode == 2; }

}  // namespace

bool TDM::ServerFileOperation(const QString& nameIn, const std::filesystem::path& path1,
                              const std::filesystem::path& path2) {
  // The functions below pass spellings such as "DExist"; upper-casing gives "DEXIST", the form the
  // two lists hold and the form sent as MODE. A name in neither list ends the call before the
  // database is touched.
  const QString name = nameIn.toUpper();
  static const QStringList fileOps{QStringLiteral("FEXIST"), QStringLiteral("FCOPY"),
                                   QStringLiteral("FDEL")};
  static const QStringList dirOps{QStringLiteral("DEXIST"), QStringLiteral("MKDIR"),
                                  QStringLiteral("RMDIR")};
  const bool fileOp = fileOps.contains(name);
  if (!fileOp && !dirOps.contains(name)) return false;
  if (isBlankPath(path1)) return false;
  if (name == QStringLiteral("FCOPY") && isBlankPath(path2)) return false;

  const QString context = QStringLiteral("TDM.ServerFileOperation");
  const QString message = QStringLiteral("サーバーへのファイル操作(%1)に失敗しました。").arg(name);
  bool connectedHere = false;
  bool ok = false;
  try {
    if (!IBDatabaseDEF.connected()) {
      // connectedHere is still false at this point, so a failed connection returns without the
      // disconnect further down.
      if (!fnAccDefConnected(QString(), true)) return false;
      connectedHere = true;
    }
    fb::TransactionScope scope(IBTransactionDEF, fb::EndOnError::Rollback);
    fb::Query q(IBTransactionDEF);
    if (fileOp) {
      // This statement has three parameters whatever the operation, so path2 is bound for FEXIST
      // and FDEL as well; only FCOPY insists that it is not blank.
      q.setSql("SELECT WBOOL FROM FILEOPERATION(:MODE,:FILEPATH1,:FILEPATH2)");
      q.paramByName("FILEPATH2").setString(pathText(path2));
    } else {
      q.setSql("SELECT WBOOL FROM DIRECTORYTEST(:MODE,:FILEPATH1)");
    }
    q.paramByName("MODE").setString(name.toStdString());
    q.paramByName("FILEPATH1").setString(pathText(path1));
    q.execQuery();
    ok = !q.eof() && q.fieldByName("WBOOL").asInteger() == 1;
    q.close();
    scope.commit();
  } catch (const std::exception& e) {
    // The commit can throw after ok has already become true, so the result is taken back here.
    ok = false;
    ReportDatabaseFailure(e, context, message);
  }
  // Kept outside the try block above, so that the query and the transaction scope are gone before
  // the connection closes, and so that it also closes after a failure. An error while closing is
  // reported but does not change the result.
  if (connectedHere) {
    try {
      IBDatabaseDEF.disconnect();
    } catch (const std::exception& e) {
      ReportDatabaseFailure(e, context, message);
    }
  }
  return ok;
}

// Follows the same connect, query and disconnect steps as ServerFileOperation. A blank path, a
// failed connection, a failed query and an answer without a row all give an empty path.
std::filesystem::path TDM::ServerLongToShortFileName(const std::filesystem::path& path) {
  if (isBlankPath(path)) return {};
  const QString context = QStringLiteral("TDM.ServerLongToShortFileName");
  const QString message =
      QStringLiteral("サーバーからのファイル名の変換(LongToShort)に失敗しました。");
  bool connectedHere = false;
  std::filesystem::path result;
  try {
    if (!IBDatabaseDEF.connected()) {
      if (!fnAccDefConnected(QString(), true)) return {};
      connectedHere = true;
    }
    fb::TransactionScope scope(IBTransactionDEF, fb::EndOnError::Rollback);
    fb::Query q(IBTransactionDEF);
    q.setSql("SELECT SHORTNAME FROM LONGTOSHORTFILENAME(:LONGNAME)");
    q.paramByName("LONGNAME").setString(pathText(path));
    q.execQuery();
    if (!q.eof())
      result =
          std::filesystem::path(cp932::decode(q.fieldByName("SHORTNAME").asString()).toStdString());
    q.close();
    scope.commit();
  } catch (const std::exception& e) {
    result.clear();
    ReportDatabaseFailure(e, context, message);
  }
  if (connectedHere) {
    try {
      IBDatabaseDEF.disconnect();
    } catch (const std::exception& e) {
      ReportDatabaseFailure(e, context, message);
    }
  }
  return result;
}

bool DirectoryExistsByMode(const std::filesystem::path& path, int mode) {
  if (mode == 0) {
    // The error_code overload makes an unreadable or missing path give false instead of throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
  }
  return serverMode(mode) && DM().ServerFileOperation(QStringLiteral("DExist"), path);
}

bool MakeDirectoryByMode(const std::filesystem::path& path, int mode) {
  if (mode == 0) return !path.empty() && fileutil::makeFolder(path);
  return serverMode(mode) && DM().ServerFileOperation(QStringLiteral("MkDir"), path);
}

bool RemoveDirectoryByMode(const std::filesystem::path& path, int mode, bool confirm) {
  if (mode == 0)
    return fileutil::shellDeleteOrRename(path, fileutil::ShellOperation::Delete, false, confirm);
  return serverMode(mode) && DM().ServerFileOperation(QStringLiteral("RmDir"), path);
}

// A folder of that name does not count as an existing file.
static bool localFileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) &&
         !std::filesystem::is_directory(path, ec);
}

bool FileExistsByMode(TDM& dm, const std::filesystem::path& path, int mode) {
  if (mode == 0) return localFileExists(path);
  return serverMode(mode) && dm.ServerFileOperation(QStringLiteral("FExist"), path);
}

bool FileExistsByMode(const std::filesystem::path& path, int mode) {
  if (mode == 0) return localFileExists(path);
  return serverMode(mode) && DM().ServerFileOperation(QStringLiteral("FExist"), path);
}

bool DeleteFileByMode(const std::filesystem::path& path, int mode, bool confirm) {
  if (mode == 0)
    return fileutil::shellDeleteOrRename(path, fileutil::ShellOperation::Delete, false, confirm);
  return serverMode(mode) && DM().ServerFileOperation(QStringLiteral("FDel"), path);
}

bool CopyFileByMode(const std::filesystem::path& source, const std::filesystem::path& target,
                    int mode) {
  if (mode == 0) return fileutil::shellCopyOrMove(source, target, fileutil::ShellOperation::Copy);
  return serverMode(mode) && DM().ServerFileOperation(QStringLiteral("FCopy"), source, target);
}

bool MoveFileByMode(const std::filesystem::path& source, const std::filesystem::path& target,
                    int mode) {
  if (mode == 0) {
    if (source.empty() || target.empty()) return false;
    std::error_code ec;
    std::filesystem::rename(source, target, ec);
    if (!ec) return true;
    // Only a move between file systems is worth a copy; any other rename error, such as a missing
    // source, ends the move with nothing copied.
    if (ec != std::errc::cross_device_link) return false;
    // Another file system: copy completely first, then remove the source.
    if (!fileutil::copyFile(source, target)) return false;
    std::filesystem::remove(source, ec);
    return true;
  }
  if (!serverMode(mode)) return false;
  // The two server calls are separate transactions. False after a successful copy therefore means
  // that the delete failed and the file may exist in both places.
  if (!DM().ServerFileOperation(QStringLiteral("FCopy"), source, target)) return false;
  return DM().ServerFileOperation(QStringLiteral("FDel"), source);
}

static std::filesystem::path localShortPath(const std::filesystem::path& path) {
  // When no short form can be obtained the path is returned unchanged, so stand-alone callers
  // still get a usable name.
  try {
    return fileutil::shortPath(path);
  } catch (const std::exception&) {
    return path;
  }
}

std::filesystem::path ShortPathByMode(TDM& dm, const std::filesystem::path& path, int mode) {
  if (mode == 0) return localShortPath(path);
  if (!serverMode(mode)) return {};
  return dm.ServerLongToShortFileName(path);
}

std::filesystem::path ShortPathByMode(const std::filesystem::path& path, int mode) {
  if (mode == 0) return localShortPath(path);
  if (!serverMode(mode)) return {};
  return DM().ServerLongToShortFileName(path);
}
