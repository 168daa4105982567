#pragma once
// The embedded engine keeps its lock and temporary files in the folders named by
// FIREBIRD_LOCK and FIREBIRD_TMP. The default (/tmp/firebird) is not writable for every user
// and, worse, two processes that open the same database file with different lock folders
// do not see each other's locks and corrupt the file. So every process of this program
// uses one folder of the installation.
#include <filesystem>

namespace fb {

// Sets FIREBIRD_LOCK and FIREBIRD_TMP when they are unset, before the engine starts:
// KALDEO_FIREBIRD_LOCK when set, otherwise defaultLockDir. The folder is created.
// Returns the lock folder in effect. Call before the first attachment of the process;
// later calls do not change a folder already in effect.
std::filesystem::path prepareEmbeddedEnvironment(const std::filesystem::path& defaultLockDir);

}  // namespace fb

namespace fb {

// The client library reacts to SIGINT and SIGTERM by shutting the engine down under the
// program: every attachment dies, the program's own clean-up then meets "connection
// shutdown" errors, and the data set stays marked in use. A program that handles these
// signals itself (platform/StopSignals.h) calls this once: the library's shutdown on a
// signal is refused, and the program closes its attachments on its way out.
void keepEngineOnSignals();

// Stops the client library's threads (the embedded engine's workers, the remote protocol's
// network threads) and closes whatever attachment is still open. A process that exits with
// those threads running races them against its own exit handlers: LeakSanitizer's scan then
// suspends threads that are tearing themselves down, and its tracer dies. Call it once, last,
// after every attachment of the program is closed; the library cannot be started again in
// the same process, so later calls do nothing. A process that never used the client skips it.
// False when it was not done because an attach left for a stop signal still waits for its
// server: the library's clean-up at exit would wait with it (up to the connect timeout), so
// such a process ends with _Exit once its own output is flushed.
bool shutdownEngine();

}  // namespace fb
