#pragma once
// The Firebird server that scripts/firebird-server.sh started for the test run, read from its
// settings file. When the test run says it started one (KALDEO_REQUIRE_SERVER=1), a test that
// finds no server fails: a server that died or never started must not pass as skipped.
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace testserver {

struct TestServer {
  std::string host;  // the address the server listens on (127.0.0.1)
  std::string port;
  std::string user;      // SYSDBA
  std::string password;  // of SYSDBA and TOLVANE alike
  std::filesystem::path dbDir;
  pid_t pid = 0;
  // "host/port:file", the remote form of a database on this server.
  std::string dbName(const std::filesystem::path& file) const {
    return host + "/" + port + ":" + file.string();
  }
  // The host as the program's settings name it. "127.0.0.1" means local files to the
  // program's path rule, so the server is addressed by name.
  std::string clientHost() const { return "localhost/" + port; }
};

inline std::filesystem::path stateDir() {
  const char* dir = std::getenv("KALDEO_FBSERVER_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp/kaldeo-fbserver");
}

inline bool serverRequired() {
  const char* v = std::getenv("KALDEO_REQUIRE_SERVER");
  return v && std::string(v) == "1";
}

inline std::optional<TestServer> runningTestServer() {
  std::ifstream in(stateDir() / "server.env");
  if (!in) return std::nullopt;
  std::map<std::string, std::string> v;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
  }
  TestServer s{v["KALDEO_FB_HOST"], v["KALDEO_FB_PORT"], v["KALDEO_FB_USER"],
               v["KALDEO_FB_PASSWORD"], v["KALDEO_FB_DBDIR"]};
  s.pid = static_cast<pid_t>(std::atol(v["KALDEO_FB_PID"].c_str()));
  if (s.host.empty() || s.port.empty() || s.dbDir.empty()) return std::nullopt;
  return s;
}

}  // namespace testserver
