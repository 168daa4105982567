#pragma once
// The server's services manager: full validation, backup, restore and the list of attached
// databases. Local (empty host) runs in this process through the embedded engine; a host
// name goes over TCP to that server. The login is the user name and password only.
#include <functional>
#include <string>
#include <vector>

#include "firebird/FbError.h"

namespace Firebird {
class IService;
}

namespace fb {

// Called with each output line of a running service; return false to stop looking at the
// output (the rest is still drained so the service ends cleanly).
using ServiceLineHandler = std::function<bool(const std::string& line)>;

struct BackupOptions {
  bool ignoreLimbo = true;
  bool noGarbageCollect = true;
  bool nonTransportable = true;
  bool verbose = true;
};

struct RestoreOptions {
  bool replace = true;  // replace an existing database ...
  bool create = true;   // ... or create a new one
  int pageBuffers = 4096;
  int pageSize = 16384;
  bool keepIndexes = false;  // indexes are deactivated unless asked to keep them
  bool verbose = true;
};

// True when the status says the engine read the file and found it damaged (the summary of a
// validation, a corrupt or wrong page, a consistency check, or a file that is no database
// at all), as opposed to a failure to get at it (login, network, file missing or in use).
bool isDamageReport(const FbError& e);

class ServiceManager {
 public:
  // Attaches to the services manager; throws FbError. A timeout (seconds) bounds the attach
  // over TCP; 0 leaves the client library's own limit.
  ServiceManager(const std::string& host, const std::string& user, const std::string& password,
                 int connectTimeoutSeconds = 0);
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  const std::string& host() const { return host_; }

  // Full validation that ignores checksum errors. A healthy database prints nothing; a
  // damaged one prints its findings or fails with gds::validationErrors. Needs exclusive
  // access to the database.
  void validateFull(const std::string& databasePath, const ServiceLineHandler& onLine);
  // Convenience: every output line.
  std::vector<std::string> validateFull(const std::string& databasePath);

  void backup(const std::string& databasePath, const std::string& backupFile,
              const BackupOptions& options, const ServiceLineHandler& onLine);
  void restore(const std::string& backupFile, const std::string& databasePath,
               const RestoreOptions& options, const ServiceLineHandler& onLine);

  // The database files attached on that server (meaningful through a server; locally it
  // lists only this process's own engine).
  std::vector<std::string> attachedDatabases();

 private:
  void start(const std::vector<unsigned char>& spb);
  void readOutput(const ServiceLineHandler& onLine);

  std::string host_;
  Firebird::IService* service_ = nullptr;
};

}  // namespace fb
