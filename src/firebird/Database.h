#pragma once
// One database attachment. Owns the attachment handle; the transactions and statements
// bound to it are told when it goes away, so no handle outlives its owner.
//
// The parameter list is kept as "name=value" lines (user_name, password, lc_ctype,
// sql_role_name, process_name) and turned into the attachment's parameter block at connect time.
// A name "host:path" attaches over TCP; a plain path attaches locally. With embeddedOnly
// set, a local attachment goes through the embedded engine only: Firebird would otherwise
// fall back silently to a server on localhost when the local open fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firebird/FbError.h"

namespace Firebird {
class IAttachment;
class IStatement;
}  // namespace Firebird

namespace fb {

class Transaction;
class Statement;

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void setDatabaseName(std::string name) { name_ = std::move(name); }
  const std::string& databaseName() const { return name_; }

  // The parameter lines; cleared and refilled by the data module before each connect.
  std::vector<std::string>& params() { return params_; }
  const std::vector<std::string>& params() const { return params_; }

  void setSqlDialect(int dialect) {
    if (dialect != dialect_) dropKeptStatements();  // prepared under the other dialect
    dialect_ = dialect;
  }
  int sqlDialect() const { return dialect_; }

  void setEmbeddedOnly(bool on) { embeddedOnly_ = on; }

  // Seconds an attach over TCP may take, a server that accepts and never answers included
  // (0: the client library's own limit of three minutes).
  void setConnectTimeout(int seconds) { connectTimeout_ = seconds; }
  int connectTimeout() const { return connectTimeout_; }
  bool embeddedOnly() const { return embeddedOnly_; }

  // Attaches; does nothing when already connected. Throws FbError.
  void connect();
  // Rolls back every active transaction of this database (a disconnect never commits),
  // releases its statements and detaches. Does nothing when not connected. The handle is
  // released even when the server reports an error, which is then thrown.
  void disconnect();
  bool connected() const { return attachment_ != nullptr; }
  // A number no other attachment of this process had: tells whether the attachment is still
  // the one seen earlier (0 while not connected).
  std::uint64_t attachmentNumber() const { return attachment_ ? attachmentNumber_ : 0; }

  // Creates the database file named by databaseName() with the parameter lines and
  // attaches to it (page size in bytes, default character set of the new database).
  void createDatabase(int pageSize = 16384, std::string_view defaultCharset = "SJIS_0208");
  // Drops the connected database (deletes its file); afterwards not connected.
  void dropDatabase();

  // Runs one statement without parameters or result in the given transaction of this
  // database (DDL, scripts).
  void executeImmediate(Transaction& tr, std::string_view sql);

  Firebird::IAttachment* handle() const { return attachment_; }

  // Statements let go of are kept prepared for the next statement of the same text on this
  // attachment: a run reads the same settings, registry values and facts many times, and
  // preparing costs more than running such a read. Only reads and row changes are kept, at
  // most kKeptStatements, the oldest going first; none outlives its attachment (they go
  // before it detaches, also when the connection was lost), and running DDL or a script lets
  // go of them all, since a prepared statement holds the tables it names.
  static constexpr std::size_t kKeptStatements = 64;
  std::size_t keptStatements() const { return kept_.size(); }
  void dropKeptStatements() noexcept;

  // How many attachments this process holds through this class: a run that ends with one
  // still open leaves the engine to cut it at exit ("1 active connection" in its log).
  static int openAttachments();

 private:
  friend class Transaction;
  friend class Statement;
  std::vector<unsigned char> buildDpb(bool forCreate, int pageSize, std::string_view charset) const;
  void releaseChildren();
  // A kept statement of this text (taken out of the keep), or null.
  Firebird::IStatement* takeKept(const std::string& sql);
  // Keeps a prepared statement for reuse; false when it is not kept (the caller frees it).
  bool keep(const std::string& sql, Firebird::IStatement* statement);

  struct KeptStatement {
    std::string sql;
    Firebird::IStatement* statement;
  };

  std::string name_;
  std::vector<std::string> params_;
  int dialect_ = 3;
  bool embeddedOnly_ = false;
  int connectTimeout_ = 0;
  Firebird::IAttachment* attachment_ = nullptr;
  std::uint64_t attachmentNumber_ = 0;
  std::vector<Transaction*> transactions_;
  std::vector<Statement*> statements_;
  std::vector<KeptStatement> kept_;  // the most recently kept last
  bool releasing_ = false;
};

// The attachment parameter lines of this program, in their fixed order.
std::vector<std::string> connectionParams(const std::string& user, const std::string& password);
// The lines the services get (no character set).
std::vector<std::string> serviceParams(const std::string& user, const std::string& password);

}  // namespace fb
