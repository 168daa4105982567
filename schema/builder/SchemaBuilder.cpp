#include "builder/SchemaBuilder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Script.h"
#include "firebird/Transaction.h"

#ifndef KALDEO_SCHEMA_SOURCE_DIR
#error KALDEO_SCHEMA_SOURCE_DIR must name the schema folder
#endif

namespace schema {

namespace {

bool isRemote(const std::string& name) {
  // "host:path" or "host/port:path"; a local absolute path starts with "/".
  return !name.empty() && name.front() != '/' && name.find(':') != std::string::npos;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw fb::FbError(0, 0, "cannot read SQL file " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool isCommit(const std::string& statement) {
  std::string u;
  for (char c : statement) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!u.empty() && u.back() != ' ') u += ' ';
    } else {
      u += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  while (!u.empty() && u.back() == ' ') u.pop_back();
  return u == "COMMIT" || u == "COMMIT WORK";
}

void prepareLogin(fb::Database& db, const std::string& dbName, const DbLogin& login,
                  const char* charset) {
  db.setDatabaseName(dbName);
  db.setSqlDialect(3);
  db.setEmbeddedOnly(!isRemote(dbName));
  db.params() = {"user_name=" + login.user, "password=" + login.password,
                 std::string("lc_ctype=") + charset};
}

void createFrom(const std::string& dbName, const DbLogin& login,
                const std::vector<std::string>& files) {
  if (!isRemote(dbName) && std::filesystem::exists(dbName))
    throw fb::FbError(0, 0, "database file exists already: " + dbName);
  fb::Database db;
  prepareLogin(db, dbName, login, "UTF8");
  db.createDatabase(8192, "SJIS_0208");
  const std::filesystem::path dir = scriptDir();
  for (const std::string& f : files) runScriptFile(db, dir / f);
  db.disconnect();
}

}  // namespace

std::filesystem::path scriptDir() {
  const char* v = std::getenv("KALDEO_SCHEMA_DIR");
  if (v && *v) return v;
  return KALDEO_SCHEMA_SOURCE_DIR;
}

void runScriptFile(fb::Database& db, const std::filesystem::path& file) {
  const std::vector<std::string> statements = fb::splitScript(readFile(file));
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  for (const std::string& s : statements) {
    if (isCommit(s)) {
      if (tr.active()) tr.commit();
      continue;
    }
    if (!tr.active()) tr.start();
    try {
      db.executeImmediate(tr, s);
    } catch (const fb::FbError& e) {
      throw fb::FbError(e.codes(), e.sqlCode(),
                        file.filename().string() + ": " + e.what() + "\nin: " + s.substr(0, 300));
    }
  }
  if (tr.active()) tr.commit();
}

void createSystemDatabase(const std::string& dbName, const DbLogin& login) {
  createFrom(dbName, login,
             {"system.sql", "system_procedures.sql", "system_data.sql", "grants.sql"});
}

void createCompanyDatabase(const std::string& dbName, const CompanyOptions& options,
                           const DbLogin& login) {
  std::vector<std::string> files = {"company.sql"};
  if (options.optionalAccdef1Columns) files.push_back("company_accdef1_optional.sql");
  files.push_back("company_sisanhyo.sql");
  files.push_back(options.variant == CompanyVariant::Medical ? "company_medical.sql"
                                                             : "company_general.sql");
  files.push_back("grants.sql");
  createFrom(dbName, login, files);
}

void openDatabase(fb::Database& db, const std::string& dbName, const DbLogin& login) {
  prepareLogin(db, dbName, login, "SJIS_0208");
  db.connect();
}

}  // namespace schema
