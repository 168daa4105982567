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

// The server started by scripts/firebird-server.sh, read from its settings file.
struct TestServer {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::filesystem::path dbDir;
  std::string dbName(const std::filesystem::path& file) const {
    return host + "/" + port + ":" + file.string();
  }
};

inline std::optional<TestServer> runningTestServer() {
  const char* dir = std::getenv("KALDEO_FBSERVER_DIR");
  const std::filesystem::path file =
      std::filesystem::path(dir && *dir ? dir : "/tmp/kaldeo-fbserver") / "server.env";
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> v;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
  }
  TestServer s{v["KALDEO_FB_HOST"], v["KALDEO_FB_PORT"], v["KALDEO_FB_USER"],
               v["KALDEO_FB_PASSWORD"], v["KALDEO_FB_DBDIR"]};
  if (s.host.empty() || s.port.empty() || s.dbDir.empty()) return std::nullopt;
  return s;
}

}  // namespace schematest
