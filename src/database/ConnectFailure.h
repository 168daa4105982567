#pragma once
// Why an attachment to a data server failed, in words an office can act on. The client
// library's status vector tells most causes apart (nobody listening, an unknown host, a
// refused account, a file the server cannot open); a server that accepted the connection and
// then never answered shows only as a rejected connection after the connect timeout, so the
// time the attempt took tells that one. The engine's own text goes with every message and to
// the error log.
#include <QString>
#include <chrono>
#include <optional>

#include "firebird/FbError.h"

enum class TConnectCause {
  NobodyListening,
  UnknownHost,
  HostSyntax,
  Timeout,
  WrongAccount,
  CannotOpenFile,
  Other,
};

// A host field written "server:3051": the port goes after a slash ("server/3051"), a colon
// would be read as the start of the file path. Empty when the text is usable. An IPv6
// address in brackets ("[::1]/3051") is fine.
std::optional<QString> HostSyntaxProblem(const QString& host);

struct TConnectFailure {
  TConnectCause cause = TConnectCause::Other;
  QString message;  // the cause, what to check, then the engine's text
};

// elapsed: how long the attach took; timeoutSeconds: the connect timeout it ran with.
TConnectFailure DescribeConnectFailure(const fb::FbError& e, const QString& host,
                                       const QString& databasePath,
                                       std::chrono::milliseconds elapsed, int timeoutSeconds);
// The message for a host with a syntax problem (HostSyntaxProblem).
QString HostSyntaxMessage(const QString& host);
