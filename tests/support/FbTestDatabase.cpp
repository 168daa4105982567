/*
 * Creates, opens and damages embedded Firebird databases for tests, and can hold one open from a
 * second process. Creating, connecting and holding all pass through prepareFirebird first, so the
 * lock folder is set before the engine is used. The holder is this same executable started again:
 * an environment variable makes g_holder attach during static initialization and exit before main.
 * Two pipes join the processes, one carrying "ready" to the parent, the other telling the child to
 * let go by being closed.
 */
#include "FbTestDatabase.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "firebird/Embedded.h"
#include "firebird/Script.h"

extern char** environ;

namespace fbtest {

void prepareFirebird() {
  static const bool done = [] {
    fb::prepareEmbeddedEnvironment(std::filesystem::path(KALDEO_BINARY_DIR) / "testtmp" / "fblock");
    // The data module validates through this helper of the build.
    const auto tool =
        std::filesystem::path(KALDEO_BINARY_DIR) / "src" / "firebird" / "kaldeo-fbcheck";
    // The last argument 0 keeps a KALDEO_FBCHECK already set by the caller.
    if (std::filesystem::exists(tool)) ::setenv("KALDEO_FBCHECK", tool.c_str(), 0);
    return true;
  }();
  (void)done;
}

std::unique_ptr<fb::Database> connectTo(const std::filesystem::path& path) {
  prepareFirebird();
  auto db = std::make_unique<fb::Database>();
  db->setDatabaseName(path.string());
  db->setEmbeddedOnly(true);
  db->setSqlDialect(3);
  db->params() = fb::connectionParams(kUser, kPassword);
  db->connect();
  return db;
}

void createDatabaseFile(const std::filesystem::path& path, std::string_view ddl) {
  prepareFirebird();
  fb::Database db;
  db.setDatabaseName(path.string());
  db.setEmbeddedOnly(true);
  db.setSqlDialect(3);
  db.params() = fb::connectionParams(kUser, kPassword);
  db.createDatabase(16384, "SJIS_0208");
  if (!ddl.empty()) fb::executeScript(db, ddl);
  db.disconnect();
}

// Overwrites the middle third with bytes from a fixed seed, so each run does the same damage. With
// 9 pages, pages 3, 4 and 5 are hit; page 0 is never touched, and each hit page keeps its first 16
// bytes. kPage must match the page size given to createDatabase.
void damagePages(const std::filesystem::path& path) {
  constexpr std::uintmax_t kPage = 16384, kHeader = 16;
  const std::uintmax_t pages = std::filesystem::file_size(path) / kPage;
  if (pages < 3) throw std::runtime_error("database too small to damage");
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::mt19937 rng(20240229);
  for (std::uintmax_t p = pages / 3; p < std::max(pages / 3 + 1, 2 * pages / 3); ++p) {
    f.seekp(static_cast<std::streamoff>(p * kPage + kHeader));
    for (std::uintmax_t i = kHeader; i < kPage; ++i) f.put(static_cast<char>(rng()));
  }
  // Stream errors stick, so a failed open or write in the loop shows up here.
  if (!f) throw std::runtime_error("cannot damage " + path.string());
}

void executeScriptOn(const std::filesystem::path& path, std::string_view script) {
  auto db = connectTo(path);
  fb::executeScript(*db, script);
  db->disconnect();
}

// A name without an extension gets one: "orders" becomes "orders.fdb", while "orders.db" stays.
TempDatabase::TempDatabase(const std::string& name, std::string_view ddl) : dir_(name) {
  std::filesystem::path file(name);
  if (!file.has_extension()) file += ".fdb";
  path_ = dir_.path() / file;
  createDatabaseFile(path_, ddl);
}

namespace {

// The child side of HeldByOtherProcess: attach, say so, wait until the parent closes the pipe.
const bool g_holder = [] {
  const char* path = std::getenv("KALDEO_TEST_HOLD_DB");
  if (!path || !*path) return false;
  int rc = 0;
  try {
    auto db = connectTo(path);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char c;
    // Bytes received are ignored; only end of file or an error ends the wait.
    while (::read(0, &c, 1) > 0) {
    }
    db->disconnect();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "holder: %s\n", e.what());
    rc = 1;
  }
  std::fflush(stdout);
  ::_exit(rc);
}();

}  // namespace

HeldByOtherProcess::HeldByOtherProcess(const std::filesystem::path& database) {
  prepareFirebird();  // the child inherits the lock folder
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Nothing else may reach the child: an inherited descriptor of a database file this process
  // has open would keep the engine's file lock alive in the child after we detach.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("KALDEO_TEST_HOLD_DB=" + database.string());
  // Pointers are taken only once env is complete, since growing the vector moves its strings.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  const int rc = ::posix_spawn(&pid_, self, &fa, nullptr, argv, envp.data());
  // The parent must drop its copy of out[1], or the read below would never end if the child exited
  // without writing.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the holder process");
  }
  char buf[16] = {};
  const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
  ::close(out[0]);
  // The destructor does not run when a constructor throws, so the pipe and child are cleaned up
  // here.
  if (n <= 0 || std::string(buf).rfind("ready", 0) != 0) {
    ::close(toChild_);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the holder process could not attach the database");
  }
}

HeldByOtherProcess::~HeldByOtherProcess() {
  // Closing comes first: the child waits for it, and waitpid would otherwise block forever.
  if (toChild_ >= 0) ::close(toChild_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace fbtest
