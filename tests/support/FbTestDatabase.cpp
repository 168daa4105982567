#include "FbTestDatabase.h"

#include "firebird/Embedded.h"
#include "firebird/Script.h"

namespace fbtest {

void prepareFirebird() {
  static const bool done = [] {
    fb::prepareEmbeddedEnvironment(std::filesystem::path(KALDEO_BINARY_DIR) / "testtmp" / "fblock");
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

void executeScriptOn(const std::filesystem::path& path, std::string_view script) {
  auto db = connectTo(path);
  fb::executeScript(*db, script);
  db->disconnect();
}

TempDatabase::TempDatabase(const std::string& name, std::string_view ddl) : dir_(name) {
  std::filesystem::path file(name);
  if (!file.has_extension()) file += ".fdb";
  path_ = dir_.path() / file;
  createDatabaseFile(path_, ddl);
}

}  // namespace fbtest
