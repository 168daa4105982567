#pragma once
// A system database with the logon procedure for the logon tests, and the environment that
// makes the data module find it. Built once per process and copied per test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "database/Environment.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"

namespace logontest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string schemaScript(const std::string& name) {
  // The scripts are UTF-8; the connection speaks CP932.
  return cp932::encode(
      QString::fromStdString(slurp(fs::path(KALDEO_SOURCE_DIR) / "schema" / name)));
}

inline std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

inline fs::path testBase() {
  const char* tmp = std::getenv("KALDEO_TEST_TMP");
  return tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
}

// A system database with the logon procedure, built once per process and copied per test.
inline const fs::path& systemTemplate() {
  static TempDir dir("logon-template");
  static const fs::path path = [] {
    fb::prepareEmbeddedEnvironment(testBase() / "fblock");
    const fs::path p = dir.path() / "qzdef.fdb";
    fb::Database db;
    db.setDatabaseName(p.string());
    db.params() = fb::connectionParams("SYSDBA", "masterkey");
    db.setEmbeddedOnly(true);
    db.createDatabase();
    fb::executeScript(db, schemaScript("system.sql"));
    // The password hash and the file routines live in an engine plugin; the logon procedure
    // only needs the verification, which a plain comparison stands in for here.
    fb::executeScript(db,
                      "SET TERM ^ ;\n"
                      "CREATE FUNCTION PW_VERIFY (PASSWORD VARCHAR(256) CHARACTER SET NONE, "
                      "STORED VARCHAR(128) CHARACTER SET NONE) RETURNS INTEGER AS BEGIN "
                      "RETURN IIF(PASSWORD = STORED, 1, 0); END^\nSET TERM ; ^\n");
    for (const std::string& statement : fb::splitScript(schemaScript("system_procedures.sql"))) {
      if (statement.find("ENGINE UDR") != std::string::npos) continue;
      fb::executeScript(db, "SET TERM ^ ;\n" + statement + "^\nSET TERM ; ^\n");
    }
    for (const char* s : {"system_data.sql", "grants.sql"}) fb::executeScript(db, schemaScript(s));
    db.disconnect();
    return p;
  }();
  return path;
}

// Points the environment at folder: program folder, system folder "data" with a copy of the
// template, product settings file with LOCAL on that folder.
inline void prepareInstallation(const fs::path& folder) {
  fs::create_directories(folder / "program");
  fs::create_directories(folder / "data");
  fs::copy_file(systemTemplate(), folder / "data" / "qzdef.fdb",
                fs::copy_options::overwrite_existing);
  TEnvironment& env = environment();
  env = TEnvironment();
  env.programDir = folder / "program";
  env.parentDir = folder;
  env.dataDir = testBase();  // the data module's engine lock folder: <dataDir>/fblock
  env.logDir = folder / "log";
  env.computerName = QStringLiteral("LOGON-PC");
  env.appInfo.dataDefFile = QStringLiteral("qzdef.fdb");
  env.productSettingsFile = folder / "TolvaneZaimu.ini";
  TSystemDef& def = systemDef();
  def = TSystemDef();
  def.appNameForMessages = QStringLiteral("カルデオ連動コンポーネント");
  std::ofstream(env.productSettingsFile, std::ios::binary | std::ios::trunc)
      << "[LOCAL]\r\nHOSTNAME=\r\nSYSDIR=" << (folder / "data").string()
      << "\r\nUSER=tolvane\r\nPASSWORD=MIRASU\r\n";
}

// Attached to the copy as the database's creator, for the test's own statements.
class SystemDbAccess {
 public:
  explicit SystemDbAccess(const fs::path& file) {
    db.setDatabaseName(file.string());
    db.params() = fb::connectionParams("SYSDBA", "masterkey");
    db.setEmbeddedOnly(true);
    db.connect();
  }
  ~SystemDbAccess() {
    try {
      db.disconnect();
    } catch (...) {
    }
  }
  void exec(const std::string& sql) {
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    db.executeImmediate(tr, sql);
    tr.commit();
  }
  std::string scalar(const std::string& sql) {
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
  // Operator 12 "経理 花子" with the password "pw12" (the stand-in verification compares
  // the stored text), operator 13 without one.
  void addOperators() {
    exec(
        "INSERT INTO OPERATOR (GROUPID, OPCODE, OPNAME, PASSHASH, JOBLEVEL, JIMUSHO, OKINIIRI, "
        "MYNUMBER_ADM) VALUES (10000, 12, '" +
        sj("経理 花子") + "', 'pw12', 3, '" + sj("本店") + "', 4, 1)");
    exec(
        "INSERT INTO OPERATOR (GROUPID, OPCODE, OPNAME, PASSHASH, JOBLEVEL) "
        "VALUES (10000, 13, 'B', '', 1)");
  }
  fb::Database db;
};

}  // namespace logontest
