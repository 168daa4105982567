#pragma once
// Throw-away Firebird databases for tests: a fresh database file in its own temporary
// folder, created through the embedded engine (no server) with the program's connection
// settings (SJIS_0208, dialect 3), optionally filled by a DDL script.
//
//   TempDatabase db("company", "CREATE TABLE T (ID INTEGER);");
//   auto conn = db.connect();           // a connected fb::Database
//   db.execute("INSERT INTO T VALUES (1);");
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "TempDir.h"
#include "firebird/Database.h"

namespace fbtest {

// The login used for test databases (the embedded engine does not check the password).
inline constexpr char kUser[] = "SYSDBA";
inline constexpr char kPassword[] = "masterkey";

// Points the embedded engine's lock and temporary files at a folder under the build tree.
// Called by everything below; tests that attach on their own call it first.
void prepareFirebird();

// Creates a database file at path (its folder must exist) and runs ddl in it.
void createDatabaseFile(const std::filesystem::path& path, std::string_view ddl = {});

// Runs a script (";" separated, SET TERM understood) against the database file.
void executeScriptOn(const std::filesystem::path& path, std::string_view script);

// Damages a database file the way a failing disk does: the pages of the middle third keep
// their page headers (type, number) but their contents become noise. Deterministic.
void damagePages(const std::filesystem::path& path);

// A connected, embedded-only database object on path with the test login.
std::unique_ptr<fb::Database> connectTo(const std::filesystem::path& path);

// Another process that keeps the database file attached through its own embedded engine
// (with the same lock folder) until this object goes away: how a file "in use" by another
// program looks in stand-alone mode. The child is this test executable itself, started with
// KALDEO_TEST_HOLD_DB set.
class HeldByOtherProcess {
 public:
  explicit HeldByOtherProcess(const std::filesystem::path& database);
  ~HeldByOtherProcess();
  HeldByOtherProcess(const HeldByOtherProcess&) = delete;
  HeldByOtherProcess& operator=(const HeldByOtherProcess&) = delete;

 private:
  int pid_ = -1;
  int toChild_ = -1;
};

class TempDatabase {
 public:
  // Creates <temp folder>/<name> (".fdb" added when name has no extension).
  explicit TempDatabase(const std::string& name, std::string_view ddl = {});
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  void execute(std::string_view script) const { executeScriptOn(path_, script); }
  std::unique_ptr<fb::Database> connect() const { return connectTo(path_); }

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace fbtest
