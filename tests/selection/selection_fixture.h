/*
 * Gives each test two connections to one system database: s.db, used by scalar and exec, and the
 * data module's DEF connection, used by the code under test. SetUp adds the insert procedure,
 * connects the module and resets the global settings, which would otherwise carry over from the
 * test before. TearDown removes the module while the database and the folders still exist.
 */
#pragma once
// A system database built from schema/ (with the data list procedure) attached as the data
// module's DEF connection, and a data root for the data folders.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../database/test_settings_fixture.h"
#include "TempDir.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "firebird/Script.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"

namespace seltest {

inline std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// SP_DATALIST_INSERT alone: the other procedures of the file need the project's plugin.
inline std::string dataListInsertProcedure() {
  // The cut runs up to and including "END^", hence the 4: from 100 and to 500 give 404 characters.
  // SET TERM is needed because the body contains semicolons.
  const std::string all = settings_test::readSchema("system_procedures.sql");
  const std::size_t from = all.find("CREATE PROCEDURE SP_DATALIST_INSERT");
  const std::size_t to = all.find("END^", from);
  if (from == std::string::npos || to == std::string::npos)
    throw std::runtime_error("SP_DATALIST_INSERT not found");
  return "SET TERM ^ ;\n" + all.substr(from, to + 4 - from) + "\nSET TERM ; ^\n";
}

class SystemDbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFatalDatabaseErrorForTests();
    fb::executeScript(s.db, dataListInsertProcedure());
    TDM& dm = CreateDataModule();
    dm.IBDatabaseDEF.setDatabaseName(s.db.databaseName());
    dm.IBDatabaseDEF.params() = s.db.params();
    dm.IBDatabaseDEF.setEmbeddedOnly(true);
    dm.IBDatabaseDEF.connect();
    environment().dataDir = root.path();
    environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
    systemDef().connectMode = 0;
    systemDef().hostName.clear();
    systemDef().groupCode = 10000;
    systemDef().loginCode = 10;
    systemDef().dataPath.clear();
    systemDef().sysDir = root.path() / "data";
    operatorSettings() = TOperatorSettings();
  }
  void TearDown() override { DestroyDataModule(); }

  std::filesystem::path dataRoot() const { return root.path() / "data"; }
  // Reads through s.db, so it sees only what the data module has committed.
  std::string scalar(const std::string& sql) { return settings_test::scalar(s.db, sql); }
  void exec(const std::string& sql) { settings_test::exec(s.db, sql); }

  settings_test::SystemDb s;
  TempDir root{"selroot"};
  ScriptedPrompt prompt;
  // Declared after prompt, so it is destroyed first and never refers to a dead object.
  ScopedUserPrompt scoped{&prompt};
};

}  // namespace seltest
