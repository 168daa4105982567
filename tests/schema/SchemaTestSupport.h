#pragma once
// Small helpers of the database tests: the embedded engine's lock folder, CP932 texts
// written as UTF-8 literals, the running test server (if any), and reading the rows of a
// procedure.
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "TestServer.h"
#include "firebird/Embedded.h"
#include "platform/Cp932.h"

namespace schematest {

// Every test process uses one lock folder under the test tree for its embedded engine.
inline void prepareEngine() {
  static const bool once = [] {
    const char* base = std::getenv("KALDEO_TEST_TMP");
    const std::filesystem::path root =
        base && *base ? std::filesystem::path(base)
                      : std::filesystem::temp_directory_path() / "kaldeo-tests";
    fb::prepareEmbeddedEnvironment(root / "firebird-lock");
    return true;
  }();
  (void)once;
}

// CP932 bytes of a UTF-8 literal.
inline std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// The server started by scripts/firebird-server.sh.
using testserver::runningTestServer;
using testserver::serverRequired;
using testserver::TestServer;

}  // namespace schematest
