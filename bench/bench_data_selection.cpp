// The data selection of a client-mode installation with thousands of data sets: from an
// empty dialog to a filled grid, and the list controller's build alone beside it, on a
// system database with a data list of 10,000 rows (KALDEO_BENCH_ROWS changes the size).
// Runs offscreen.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QTableView>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "builder/SchemaBuilder.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataSentakuBox.h"
#include "selection/logic/DataSentakuListCtl.h"

namespace fs = std::filesystem;

namespace {

// Name=value settings given to each new dialog through SetParams, before LoadList runs.
const QStringList kWizardParams = {
    QStringLiteral("SyoriType=3"),     QStringLiteral("JyokenSet=1"),
    QStringLiteral("DataType=-13"),    QStringLiteral("CodeType=0"),
    QStringLiteral("DataVerMajor=10"), QStringLiteral("FormStyle=2")};

// An unset or empty variable gives 10000. Text that does not begin with a number makes atoi return
// 0, and the insert loop then adds no rows.
int rowCount() {
  const char* n = std::getenv("KALDEO_BENCH_ROWS");
  return n && *n ? std::atoi(n) : 10000;
}

// Works in two connections one after the other: the first creates the file and runs the scripts,
// then closes at the end of its block; the second inserts the rows.
void buildSystemDatabase(const fs::path& file, int rows) {
  {
    // The scripts are UTF-8 and run on a UTF-8 connection; the rows go in as CP932 bytes.
    fb::Database ddl;
    ddl.setDatabaseName(file.string());
    ddl.setSqlDialect(3);
    ddl.setEmbeddedOnly(true);
    ddl.params() = {"user_name=SYSDBA", "password=masterkey", "lc_ctype=UTF8"};
    ddl.createDatabase(8192, "SJIS_0208");
    for (const char* script : {"system.sql", "system_data.sql", "grants.sql"})
      schema::runScriptFile(ddl, schema::scriptDir() / script);
    ddl.disconnect();
  }
  fb::Database db;
  schema::openDatabase(db, file.string(), schema::DbLogin{"SYSDBA", "masterkey"});
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement s(tr);
  // Set once and executed again for each row with new parameter values. GROUPID 10000 is the same
  // number main puts into systemDef().groupCode.
  s.setSql(
      "INSERT INTO DATALIST(GROUPID,REC,ENTTEXT,SHOUGOU,PASNAME,DATATYPE,NENDO,KISHU,KIMATU,"
      "VER_MAJOR,VER_MINOR1,VER_TEXT,DATACODE) VALUES(10000,:REC,:ENT,:SHOUGOU,:PAS,1,:NENDO,"
      "'2024-04-01','2025-03-31',10,2,'10.2',:CODE)");
  const fs::path data = file.parent_path();
  for (int rec = 1; rec <= rows; ++rec) {
    char folder[16];
    // The remainder keeps the name at four digits: row 42 gives "0042", row 10000 gives "0000",
    // and row 10001 gives "0001" again. Only the path text is stored; no such folder is created
    // here.
    std::snprintf(folder, sizeof folder, "%04d", rec % 10000);
    s.paramByName("REC").setInteger(rec);
    s.paramByName("ENT").setString(cp932::encode(QStringLiteral("会社%1").arg(rec)));
    s.paramByName("SHOUGOU").setString(cp932::encode(QStringLiteral("株式会社%1").arg(rec)));
    s.paramByName("PAS").setString((data / folder).string());
    // Cycles through 1 to 30: row 29 gives 30, row 30 gives 1.
    s.paramByName("NENDO").setInteger(1 + rec % 30);
    s.paramByName("CODE").setString("C" + std::to_string(100000 + rec));
    s.execQuery();
  }
  // One transaction holds all the rows, so they become visible to other connections only with this
  // commit.
  tr.commit();
  db.disconnect();
}

// Each iteration builds a fresh controller, so its construction and destruction are timed along
// with Execute.
void BM_ListControllerBuild(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state) {
    TDataSentakuListCtl ctl;
    ctl.Execute(false, 1, {}, false);
    rows = ctl.Rows().size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Times construction, loading, showing and the first painting of a new dialog. Hiding it is left
// out of the time, but the box is destroyed after ResumeTiming, so its destructor counts.
void BM_EmptyDialogToFilledGrid(benchmark::State& state) {
  int lines = 0;
  for (auto _ : state) {
    TDataSentakuBox box;
    box.SetParams(kWizardParams);
    box.LoadList();
    box.show();
    QApplication::processEvents();
    // repaint() paints at once, where update() would only queue the painting for a later pass of
    // the event loop.
    box.grid()->viewport()->repaint();
    lines = box.model()->rowCount();
    state.PauseTiming();
    box.hide();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["lines"] = lines;
}

BENCHMARK(BM_ListControllerBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyDialogToFilledGrid)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. The final 0
  // keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // mkdtemp writes the generated name into this array, so it must be writable; dir points into it.
  char tmpl[] = "/tmp/kaldeo-bench-selection-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  const fs::path root(dir);
  const fs::path data = root / "TolvaneZaimu" / "data";
  fs::create_directories(data);
  fb::prepareEmbeddedEnvironment(root / "fblock");
  buildSystemDatabase(data / "qzdef.fdb", rowCount());

  // These settings are filled in before CreateDataModule, and the folder and file name must match
  // the database built above.
  environment().dataDir = root / "TolvaneZaimu";
  environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
  environment().appInfo.dataDefFile = QStringLiteral("qzdef.fdb");
  systemDef().sysDir = data;
  systemDef().connectMode = 1;  // client mode: the installations with thousands of data sets
  systemDef().hostName = QStringLiteral("127.0.0.1");
  systemDef().groupCode = 10000;
  systemDef().loginCode = 10;
  systemDef().dbUser = QStringLiteral("SYSDBA");
  CreateDataModule();
  if (!DM().fnAccDefConnected()) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Teardown runs from the user to the used: the data module, then the engine, then the folder
  // holding the database file.
  DestroyDataModule();
  fb::shutdownEngine();
  std::error_code ec;
  // With the error_code overload a failed removal does not throw, and the exit code stays 0.
  fs::remove_all(root, ec);
  return 0;
}
