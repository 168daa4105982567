#pragma once
// Throw-away company and system databases built from schema/ for the settings, opening and
// data information tests. Each database lives in its own temporary folder and is attached
// through the embedded engine only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"

namespace settings_test {

inline std::string readSchema(const std::string& name) {
  const std::filesystem::path p = std::filesystem::path(KALDEO_SOURCE_DIR) / "schema" / name;
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("missing schema file " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  // The scripts are UTF-8; the connection speaks CP932.
  return cp932::encode(QString::fromStdString(ss.str()));
}

inline void prepareEngine() {
  const char* tmp = std::getenv("KALDEO_TEST_TMP");
  const std::filesystem::path base =
      tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
  fb::prepareEmbeddedEnvironment(base / "fblock");
}

// Creates path from the given schema scripts and leaves db attached.
inline void createFromSchema(fb::Database& db, const std::filesystem::path& path,
                             const std::vector<std::string>& scripts) {
  prepareEngine();
  db.setDatabaseName(path.string());
  db.params() = fb::connectionParams("SYSDBA", "masterkey");
  db.setEmbeddedOnly(true);
  db.createDatabase();
  for (const auto& s : scripts) fb::executeScript(db, readSchema(s));
}

inline const std::vector<std::string>& companyScripts(bool optionalColumns = true) {
  // grants.sql lets the product's database user (not the creator) use every table.
  static const std::vector<std::string> full{"company.sql", "company_accdef1_optional.sql",
                                             "grants.sql"};
  static const std::vector<std::string> old{"company.sql", "grants.sql"};
  return optionalColumns ? full : old;
}

inline const std::vector<std::string>& systemScripts() {
  static const std::vector<std::string> s{"system.sql", "system_data.sql", "grants.sql"};
  return s;
}

// Runs one statement in its own committed transaction.
inline void exec(fb::Database& db, const std::string& sql) {
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  db.executeImmediate(tr, sql);
  tr.commit();
}

// The first column of the first row of a query, as text; "" when there is no row.
inline std::string scalar(fb::Database& db, const std::string& sql) {
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Query q(tr);
  q.setSql(sql);
  q.execQuery();
  std::string r = q.eof() ? std::string() : q.field(0).asString();
  q.close();
  tr.commit();
  return r;
}

// Building a database from the scripts takes seconds; each test gets a copy of a template
// built once per process and schema variant.
inline std::filesystem::path templateDatabase(const std::string& key,
                                              const std::vector<std::string>& scripts) {
  static std::map<std::string, std::filesystem::path> built;
  static TempDir templates("templates");
  auto it = built.find(key);
  if (it != built.end()) return it->second;
  const auto path = templates.path() / (key + ".fdb");
  {
    fb::Database db;
    createFromSchema(db, path, scripts);
    db.disconnect();
  }
  built[key] = path;
  return path;
}

// Attaches db to a copy of the template in folder/file.
inline void attachCopy(fb::Database& db, const std::filesystem::path& templ,
                       const std::filesystem::path& target) {
  std::filesystem::copy_file(templ, target, std::filesystem::copy_options::overwrite_existing);
  prepareEngine();
  db.setDatabaseName(target.string());
  db.params() = fb::connectionParams("SYSDBA", "masterkey");
  db.setEmbeddedOnly(true);
  db.connect();
}

// A company database in a folder of its own, with a read-committed transaction.
class CompanyDb {
 public:
  explicit CompanyDb(bool optionalColumns = true, const std::string& file = "qzacc.fdb")
      : dir_("company") {
    attachCopy(db,
               templateDatabase(optionalColumns ? "company" : "company_old",
                                companyScripts(optionalColumns)),
               dir_.path() / file);
  }
  ~CompanyDb() {
    tr.reset();
    try {
      db.disconnect();
    } catch (...) {
    }
  }
  const std::filesystem::path& folder() const { return dir_.path(); }

  TempDir dir_;
  fb::Database db;
  std::unique_ptr<fb::Transaction> tr =
      std::make_unique<fb::Transaction>(db, fb::TransactionKind::ReadCommitted);
};

// The system database, the same way.
class SystemDb {
 public:
  SystemDb() : dir_("system") {
    attachCopy(db, templateDatabase("system", systemScripts()), dir_.path() / "qzdef.fdb");
  }
  ~SystemDb() {
    tr.reset();
    try {
      db.disconnect();
    } catch (...) {
    }
  }
  TempDir dir_;
  fb::Database db;
  std::unique_ptr<fb::Transaction> tr =
      std::make_unique<fb::Transaction>(db, fb::TransactionKind::ReadCommitted);
};

}  // namespace settings_test
