#include "firebird/Embedded.h"

#include "firebird/Api.h"
#include "platform/EnvVars.h"

#include <ibase.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

namespace fb {

std::filesystem::path prepareEmbeddedEnvironment(const std::filesystem::path& defaultLockDir) {
  const char* current = std::getenv("FIREBIRD_LOCK");
  std::filesystem::path lockDir;
  if (current && *current) {
    lockDir = current;
  } else {
    const char* configured = envvars::get(envvars::kFirebirdLock);
    lockDir = configured ? std::filesystem::path(configured) : defaultLockDir;
    if (lockDir.empty()) return {};
    ::setenv("FIREBIRD_LOCK", lockDir.c_str(), 0);
  }
  std::error_code ec;
  std::filesystem::create_directories(lockDir, ec);
  const char* tmp = std::getenv("FIREBIRD_TMP");
  if (!tmp || !*tmp) ::setenv("FIREBIRD_TMP", lockDir.c_str(), 0);
  return lockDir;
}

namespace {

int refuseSignalShutdown(const int reason, const int /*mask*/, void* /*arg*/) {
  return reason == fb_shutrsn_signal ? 1 : 0;
}

}  // namespace

void keepEngineOnSignals() {
  ISC_STATUS_ARRAY status{};
  fb_shutdown_callback(status, refuseSignalShutdown, fb_shut_confirmation, nullptr);
}

bool shutdownEngine() {
  static std::atomic<bool> done{false};
  if (done.exchange(true) || !detail::clientStarted()) return true;
  // An attach left for a stop signal still waits for its server: the shutdown would wait
  // with it, up to the connect timeout.
  if (detail::abandonedAttaches() > 0) return false;
  // Generous: by now every attachment of ours is closed, so only the library's own threads
  // are waited for; a remote connection lost on the way ends at its socket's timeout.
  constexpr unsigned kTimeoutMs = 20000;
  fb_shutdown(kTimeoutMs, fb_shutrsn_app_stopped);
  return true;
}

}  // namespace fb
