// Reading the trial balance procedure of a company data set through the client layer, as
// the aggregation engine does: one pass over all rows, every amount field read by name.
//
//   bench_trial_balance                 builds a data set of 20,000 entries in a temporary
//                                       folder first (KALDEO_BENCH_ENTRIES changes the size)
//   KALDEO_BENCH_DB=<qzacc.fdb> ...     uses an existing data set, for example the one
//                                       million lines of bench/generate-million.sh
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "builder/SchemaBuilder.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"

namespace {

std::string& databasePath() {
  static std::string path;
  return path;
}

void BM_TrialBalance(benchmark::State& state) {
  const int tax = static_cast<int>(state.range(0));
  fb::Database db;
  schema::openDatabase(db, databasePath());
  std::int64_t rows = 0;
  for (auto _ : state) {
    fb::Transaction tr(db, fb::TransactionKind::Snapshot);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT * From SP_SISANHYO( :TAX, '' ,'' ) ");
    q.paramByName("TAX").setInteger(tax);
    std::int64_t sum = 0;
    rows = 0;
    char name[8];
    for (q.execQuery(); !q.eof(); q.next()) {
      sum += q.fieldByName("KAISIZAN").asCurrency().raw();
      for (int k = 1; k <= 16; ++k) {
        std::snprintf(name, sizeof name, "KAR%02d", k);
        sum += q.fieldByName(name).asCurrency().raw();
        std::snprintf(name, sizeof name, "KAS%02d", k);
        sum -= q.fieldByName(name).asCurrency().raw();
      }
      ++rows;
    }
    tr.commit();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TrialBalance)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const char* given = std::getenv("KALDEO_BENCH_DB");
  fs::path temp;
  if (given && *given) {
    databasePath() = fs::absolute(given).string();
    fb::prepareEmbeddedEnvironment(fs::path(databasePath()).parent_path() / "firebird");
  } else {
    temp = fs::temp_directory_path() / ("kaldeo-bench-" + std::to_string(::getpid()));
    fs::create_directories(temp);
    fb::prepareEmbeddedEnvironment(temp / "firebird");
    schema::CompanyPlan plan;
    plan.entText = plan.shougou = "ベンチマーク";
    plan.kana = "ﾍﾞﾝﾁﾏｰｸ";
    plan.code = "B1";
    plan.kishu = TDate::fromYmd(2024, 4, 1);
    plan.kimatu = TDate::fromYmd(2025, 3, 31);
    const char* n = std::getenv("KALDEO_BENCH_ENTRIES");
    plan.entries = n && *n ? std::atoll(n) : 20000;
    databasePath() = (temp / "qzacc.fdb").string();
    schema::createCompanyDataSet(databasePath(), plan);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fb::shutdownEngine();
  if (!temp.empty()) {
    std::error_code ec;
    fs::remove_all(temp, ec);
  }
  return 0;
}
