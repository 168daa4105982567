#pragma once
// Every failure of the Firebird client library becomes this error: the server's status code
// (the first gds code of the status vector), the SQL code and the server's message text.
// Failures found on this side (a field name that does not exist, a value that does not fit)
// carry gds code 0, so callers can tell a server error from a client-side one.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace fb {

class FbError : public std::runtime_error {
 public:
  FbError(long gdsCode, int sqlCode, const std::string& message)
      : std::runtime_error(message), gdsCode_(gdsCode), sqlCode_(sqlCode) {
    if (gdsCode != 0) codes_.push_back(gdsCode);
  }
  // codes: every gds code of the status vector, the first one first.
  FbError(std::vector<long> codes, int sqlCode, const std::string& message)
      : std::runtime_error(message),
        gdsCode_(codes.empty() ? 0 : codes.front()),
        sqlCode_(sqlCode),
        codes_(std::move(codes)) {}

  long gdsCode() const { return gdsCode_; }
  int sqlCode() const { return sqlCode_; }
  // True when the server (or the engine) reported it, as opposed to a client-side check.
  bool isServerError() const { return gdsCode_ != 0; }
  // Every gds code of the status vector, in order.
  const std::vector<long>& codes() const { return codes_; }
  bool hasCode(long code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
  }
  // The operating system's error number the client library quoted (errno of a failed
  // connect, for example); 0 when there was none.
  int osError() const { return osError_; }
  void setOsError(int e) { osError_ = e; }

 private:
  long gdsCode_;
  int sqlCode_;
  std::vector<long> codes_;
  int osError_ = 0;
};

// Status codes this program reacts to.
namespace gds {
inline constexpr long ioError = 335544344;        // I/O error on open (missing file, in use, ...)
inline constexpr long badDbFormat = 335544323;    // file is not a valid database
inline constexpr long unavailable = 335544375;    // unavailable database
inline constexpr long badDbHandle = 335544324;    // invalid database handle
inline constexpr long connectReject = 335544421;  // connection rejected by remote interface
inline constexpr long loginFailed = 335544472;    // user name and password are not defined
inline constexpr long networkError = 335544721;   // unable to complete network request to host
inline constexpr long connLost = 335544648;       // connection lost to pipe server (local link)
inline constexpr long netReadError = 335544726;   // error reading data from the connection
inline constexpr long netWriteError = 335544727;  // error writing data to the connection
inline constexpr long lostDbConnection = 335544741;  // connection lost to database
inline constexpr long attShutdown = 335544856;       // connection shutdown
inline constexpr long serverShutdown = 335544971;    // the server is shut down
inline constexpr long consistencyCheck = 335544333;  // internal consistency check
inline constexpr long lockConflict = 335544345;      // lock conflict on no wait transaction
inline constexpr long updateConflict = 335544336;    // deadlock / update conflict
inline constexpr long fileInUse =
    335545107;  // database is already opened by another engine instance
inline constexpr long validationErrors = 335740952;  // summary of validation errors
inline constexpr long dbCorrupt = 335544335;         // database file appears corrupt
inline constexpr long corrupted = 335544404;         // database corrupted
inline constexpr long badPage = 335544405;           // checksum error on database page
inline constexpr long pageTypeError = 335544650;     // page is of wrong type
inline constexpr long badParameters = 335544325;     // bad parameters on attach or create database
inline constexpr long cancelled = 335544794;         // operation was cancelled
inline constexpr long noServicePrivilege = 335544790;  // the services need an administrator
inline constexpr long netConnectError = 335544722;     // failed to establish a connection
inline constexpr long netLookupError = 335544704;      // failed to locate host machine
}  // namespace gds

// The codes by which the client library says the link to the engine is gone: the network
// broke, the server process died or was restarted, or the server or an administrator ended the
// attachment. Once any of them is seen the attachment is useless and every handle on it too.
// Not among them: a database shut down or being shut down (the attach is refused, the server is
// still there), an operation cancelled, an invalid handle (a fault on this side).
inline constexpr long lostConnectionCodes[] = {
    gds::networkError,     gds::connLost,    gds::netReadError,  gds::netWriteError,
    gds::lostDbConnection, gds::attShutdown, gds::serverShutdown};

// True when any code of the error's status vector says the connection is lost. The whole
// vector counts: the client library puts the network failure first or second depending on
// where the link broke (a dead server during a fetch gives "error reading data" alone, a write
// to a restarted one "unable to complete network request" and then "error writing data").
inline bool isLostConnection(const FbError& e) {
  for (long code : lostConnectionCodes)
    if (e.hasCode(code)) return true;
  return false;
}

}  // namespace fb
