#pragma once
// The data module: every database connection, transaction and query of the program, the
// connect and disconnect operations, the server services and the server-side file
// operations. One instance lives from the start-up initialisation to the end of the run.
//
// Operations report their own failures (ReportIBError for server errors, ShowErrorDetail for
// the rest) and return a failure value, unless stated otherwise.
#include <QSet>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

class TDM;

// The steps that write a data folder's information file and the data list entry belong to
// the data information layer. It installs itself here; without it those steps are skipped
// (nothing is faked).
class DataInfoWriter {
 public:
  virtual ~DataInfoWriter() = default;
  // After fnAccDatConnected connected the company database of folder with "write data
  // information" set: build the record from the connected database, mark it in use by the
  // current operator, and write the folder's information file when writeFile is set
  // (stand-alone mode only).
  virtual void onOpened(TDM& dm, const std::filesystem::path& folder, bool writeFile) = 0;
  // Before fnAccDatDisconnected disconnects, when either flag is set: build the record (the
  // company database may be reconnected with its present parameters for that), mark it free,
  // write the information file when writeFile is set, update the folder's data list entry
  // when updateDataList is set.
  virtual void onClosing(TDM& dm, const std::filesystem::path& folder, bool writeFile,
                         bool updateDataList) = 0;
};

// The application's data-check routine: (host, data folder, quiet) -> sound.
using DataCheckHook =
    std::function<bool(const QString& host, const std::filesystem::path& folder, bool quiet)>;

enum class TServiceProtocol { Local, TcpIp };

// Whether a database file is attached by another client, and whether that could be told for
// every client. An account that is neither the server's administrator nor the database's owner
// sees only the attachments of its own name (every desk of an office uses the product's one
// account, so "in use by another desk" still holds); "not in use" then says nothing about
// other accounts, and work that needs the file to itself must not rely on it.
struct TInUseAnswer {
  bool inUse = false;
  bool complete = true;
};

class TDM {
 public:
  // Prepares the embedded engine's lock folder and creates the components, all disconnected.
  TDM();
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // --- components (databases first: the transactions and queries bind to them) ---
  fb::Database IBDatabaseDEF;  // system database
  fb::Database IBDatabaseDAT;  // company database
  fb::Database IBFileMan;      // file-management database (backup, restore)
  fb::Transaction IBTransactionDEF{IBDatabaseDEF, fb::TransactionKind::ReadCommitted};
  fb::Transaction IBTransactionDAT{IBDatabaseDAT, fb::TransactionKind::ReadCommitted};
  fb::Transaction IBTransactionDATSS{IBDatabaseDAT, fb::TransactionKind::Snapshot};
  fb::Transaction IBTransactionDATStable{IBDatabaseDAT, fb::TransactionKind::Stable};
  fb::Transaction IBTransFileMan{IBFileMan, fb::TransactionKind::ReadCommitted};
  fb::Query IBQSysDefGet{IBTransactionDEF};
  fb::Query IBQSysDefPut{IBTransactionDEF};
  fb::Query QueryDef{IBTransactionDEF};
  fb::Query IBQACC1{IBTransactionDAT};
  fb::Statement IBSQLDEF{IBTransactionDEF};
  fb::Query IBQueryFileMan{IBTransFileMan};
  fb::Statement IBSQLFileMan{IBTransFileMan};

  // --- database path rule ---
  // "host:folder/file" when the mode is not 0 and the host is not "127.0.0.1", otherwise
  // the local "folder/file".
  static std::string DatabasePath(int connectMode, const QString& host,
                                  const std::filesystem::path& folder, const QString& file);
  // The drop operation: "host:folder/file" whenever the mode is not 0.
  static std::string DropDatabasePath(int connectMode, const QString& host,
                                      const std::filesystem::path& folder, const QString& file);
  // True when the connection mode and host make services and paths local.
  static bool IsLocal(int connectMode, const QString& host);

  // --- connections ---
  // host empty: the environment host. Already connected: true at once, parameters
  // untouched. With reportErrors false a failure propagates to the caller unreported.
  bool fnAccDefConnected(const QString& host = {}, bool reportErrors = true);
  bool fnFileManConnected(const QString& host = {});
  // host empty: the environment host; folder empty: the current data path. Always
  // reconnects, also to the data set already connected.
  bool fnAccDatConnected(const QString& host = {}, const std::filesystem::path& folder = {},
                         bool writeDataInfo = false);
  // folder empty: the current data path. Always true.
  bool fnAccDatDisconnected(const std::filesystem::path& folder = {}, bool writeDataInfo = false,
                            bool updateDataList = false);
  // kind 0 system database, 1 company database: does any client have that file attached?
  bool AccDatInConnection(int kind, const QString& host, bool keepOwnConnection,
                          const std::filesystem::path& folder);
  // The same with how much the account could see. Through a server the services' list of
  // attached databases answers when the account may ask for it (the administrator); else the
  // data set's own monitoring table, seen through the account.
  TInUseAnswer AccDatInUse(int kind, const QString& host, bool keepOwnConnection,
                           const std::filesystem::path& folder);
  bool AccDatDropDatabase(const QString& host, const std::filesystem::path& folder);

  // --- data checks ---
  // Full validation ignoring checksum errors. Not sound only when a validation ran and
  // found errors; a validation that could not run counts as "not checked" = sound.
  bool ValidateAccDat(TServiceProtocol protocol, const QString& host,
                      const std::string& databasePath);
  bool CallDataCheckHook(const QString& host, const std::filesystem::path& folder, bool force,
                         bool quiet);
  void setDataCheckHook(DataCheckHook hook) { dataCheckHook_ = std::move(hook); }
  // The data-check setting of the system settings (1 = check); installed by the settings
  // layer, 1 until then.
  void setDataCheckSettingProvider(std::function<int()> provider) {
    dataCheckSetting_ = std::move(provider);
  }

  // --- query factories: "ACCDEF" binds to the system database, any other name to the
  // company database (its snapshot transaction when snapshot is set). The caller owns it.
  std::unique_ptr<fb::Query> CreateAccQuery(const QString& databaseName, bool snapshot = false);
  std::unique_ptr<fb::Statement> CreateAccSQL(const QString& databaseName, bool snapshot = false);

  // --- server-side file operations (implemented in ServerFile.cpp) ---
  // name: FEXIST, FCOPY, FDEL, DEXIST, MKDIR, RMDIR (any case).
  bool ServerFileOperation(const QString& name, const std::filesystem::path& path1,
                           const std::filesystem::path& path2 = {});
  // The server's short form of path; empty on failure or for a blank path.
  std::filesystem::path ServerLongToShortFileName(const std::filesystem::path& path);

  // --- backup and restore (implemented in BackupRestore.cpp) ---
  // Through the services manager: the local engine, or the server of host over TCP/IP.
  // Not direct: the backup is written to a temporary file in the database's folder first and
  // moved to backupFile when complete.
  bool BackupFDB(TServiceProtocol protocol, const QString& host, bool direct,
                 const std::filesystem::path& backupFile, const std::string& databasePath);
  // Replaces or creates the database; a company database then forgets who had it open.
  bool RestoreFDB(TServiceProtocol protocol, const QString& host, bool keepIndexes,
                  const std::filesystem::path& backupFile, const std::string& databasePath);
  // Through the server's gbak tool ("127.0.0.1": the services above, locally).
  bool GbakBackup(const QString& host, const std::filesystem::path& backupFile,
                  const std::string& databasePath);
  bool GbakRestore(const QString& host, bool keepIndexes, const std::filesystem::path& backupFile,
                   const std::string& databasePath);

  // --- hooks of the upper layers ---
  void setDataInfoWriter(DataInfoWriter* writer) { dataInfoWriter_ = writer; }  // not owned
  DataInfoWriter* dataInfoWriter() const { return dataInfoWriter_; }

  // Fills db's parameter lines with the three lines of this program (user, password,
  // character set) from the system settings.
  static void SetConnectParams(fb::Database& db);
  // The name a desk's system-database attachment carries over TCP (the remote process name
  // the server's monitoring shows), made from its computer name.
  static std::string DeskTag(const QString& computerName);

 private:
  void connectDatabase(fb::Database& db, const QString& host, const std::filesystem::path& folder,
                       const QString& file);
  bool inUseLocally(const std::string& target);
  // Empty when the account may not use the services (remembered for host and account).
  std::optional<bool> inUseByServices(const QString& host, const QString& wanted, int mode);
  TInUseAnswer inUseByMonitoring(const std::string& databaseName);

  QSet<QString> noServiceAccess_;

  DataCheckHook dataCheckHook_;
  std::function<int()> dataCheckSetting_;
  DataInfoWriter* dataInfoWriter_ = nullptr;
};

// Reports a failure the way every data-module operation does: a server error through
// ReportIBError, anything else through ShowErrorDetail (error box) with the message.
void ReportDatabaseFailure(const std::exception& e, const QString& context, const QString& message);

// --- the process-wide data module ---
// Created by the start-up initialisation; a failure propagates (start-up then fails with
// its start-up error text). Replaces an existing one.
TDM& CreateDataModule();
void DestroyDataModule();
bool DataModuleExists();
// The data module; throws std::logic_error when none was created.
TDM& DM();
