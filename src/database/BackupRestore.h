#pragma once
// Backup and restore of a database, through the server's services manager or through the
// server's gbak tool, and the rebuild of a company data set (backup, restore, check, swap).
//
// The functions of the namespace below report nothing themselves and touch no state of the
// data module, so the rebuild thread can run them; they throw fb::FbError for a server error
// and std::runtime_error (a Japanese UTF-8 text) for anything else. The data module's
// wrappers (TDM::BackupFDB and friends) report failures on the calling thread.
#include <QString>
#include <QThread>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace backuprestore {

struct Login {
  std::string user;
  std::string password;
  int connectTimeout = 0;  // seconds for an attach over TCP; 0: the client library's limit
};

using LineHandler = std::function<void(const std::string& line)>;

// host empty: this process's embedded engine; otherwise the server on that host, and the
// paths are paths on that server.
void serviceBackup(const std::string& host, const Login& login, const std::string& databasePath,
                   const std::string& backupFile, const LineHandler& onLine = {});
// replace: an existing database file is overwritten; otherwise the restore refuses it.
void serviceRestore(const std::string& host, const Login& login, const std::string& backupFile,
                    const std::string& databasePath, bool keepIndexes, bool replace,
                    const LineHandler& onLine = {});

struct GbakOptions {
  // The tool; empty: KALDEO_GBAK when set, else "gbak" found on PATH.
  std::filesystem::path tool;
  // Folder for the tool's log; empty: the user's work folder, else the temporary folder.
  std::filesystem::path logFolder;
};

std::filesystem::path gbakTool(const GbakOptions& options = {});
// host empty: the tool opens the file through its own embedded engine; otherwise
// "host:path". The password reaches the tool in its environment (ISC_PASSWORD), never on its
// command line, where every user of the machine could read it.
void gbakBackup(const std::string& host, const Login& login, const std::string& databasePath,
                const std::string& backupFile, const GbakOptions& options = {});
// Creates the database; an existing file is refused (gbak's "-r" without "overwrite").
void gbakRestore(const std::string& host, const Login& login, bool keepIndexes,
                 const std::string& backupFile, const std::string& databasePath,
                 const GbakOptions& options = {});

// True when a database engine has the local file open (without attaching to it).
bool databaseFileInUse(const std::filesystem::path& file);

// True when the file name is the company database's (compared without regard to case).
bool isCompanyDatabaseFile(const std::filesystem::path& path);
// A restored company database must not remember who had the original open: empties OPINF.
void clearOperatorEntries(const std::string& host, const Login& login,
                          const std::string& databasePath);

// ---------------------------------------------------------------------------- rebuild

enum class RebuildStage { None, Backup, Restore, Check, Swap, Done };

struct RebuildRequest {
  // 3: rebuild the source in place; 2: rebuild it into target.
  int operation = 3;
  bool useGbak = false;
  // "127.0.0.1" or empty: the local engine; any other host: that server, over TCP/IP.
  QString host;
  int connectMode = 0;
  Login login;
  std::filesystem::path source;  // the database file (a path on the server for a host)
  std::filesystem::path target;  // operation 2 only
  // A rebuilt data set keeps its indexes active: one left without them works, but slowly.
  bool keepIndexes = true;
  // Modes 1 and 2 with a host: the system database ("host:path"), whose procedures move
  // files on the server.
  std::string systemDatabase;
};

struct RebuildOutcome {
  bool ok = false;
  RebuildStage failedAt = RebuildStage::None;
  QString error;  // what went wrong (server message or our own text)
  bool serverError = false;
  bool originalKept = true;        // false only if the set-aside original could not be put back
  std::filesystem::path setAside;  // where the original is when originalKept is false
};

// The files a rebuild works with, all in the folder of the final database.
struct RebuildPaths {
  std::filesystem::path final;     // the database the rebuild replaces or creates
  std::filesystem::path copy;      // a byte copy of the original, which is backed up
  std::filesystem::path backup;    // the backup file
  std::filesystem::path restored;  // the new database before the swap
  std::filesystem::path setAside;  // the original while the swap runs
};

// A rebuild that stopped between the two renames of its swap leaves the original as
// "<database>.rebuild.old" and no database: puts it back. True when it did; message then
// says so (or, false with a message, why it could not). Nothing happens when the database is
// there or no set-aside original is.
bool RecoverInterruptedSwap(const std::filesystem::path& database, QString* message);

// Gives a file made by a rebuild the mode, owner and group of the database it replaces (as
// far as this process may), or makes it private (0600) when like is empty or missing.
void matchFileAccess(const std::filesystem::path& file, const std::filesystem::path& like);

// Runs the rebuild off the user-interface thread. The original database is copied byte for
// byte and never attached; the copy is backed up and restored into a new file, which is
// opened, counted against the copy and validated. Only then the swap renames the original
// aside, renames the new one in, and after that removes the original. Locally the original's
// file lock is held throughout, so no engine opens it meanwhile.
class TBackupRestoreThread : public QThread {
 public:
  explicit TBackupRestoreThread(RebuildRequest request, QObject* parent = nullptr);
  ~TBackupRestoreThread() override;  // waits for the work to end

  // Called on the worker thread with the short name of the step that begins ("復元").
  void setProgress(std::function<void(const QString&)> progress) {
    progress_ = std::move(progress);
  }

  // Valid once the thread has finished.
  bool Result() const;
  RebuildOutcome outcome() const;

  static RebuildPaths pathsFor(const RebuildRequest& request);

  // Test seam: called on the worker thread before each stage with the stage about to run.
  using StageHook = std::function<void(RebuildStage next, const RebuildPaths& paths)>;
  static void setStageHookForTests(StageHook hook);

 protected:
  void run() override;

 private:
  RebuildRequest request_;
  bool clearOperators_ = false;
  GbakOptions gbak_;
  std::function<void(const QString&)> progress_;
  mutable std::mutex mutex_;
  RebuildOutcome outcome_;
};

}  // namespace backuprestore
