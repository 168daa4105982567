// kaldeo-gen: creates the accounting product's databases for the demo, tests and benchmarks.
//
//   kaldeo-gen demo <folder> [--entries N]
//       a ready installation (see DemoData.h); prints the variables to export
//   kaldeo-gen company <file.fdb> [--kind corporation|individual|medical] [--entries N]
//                      [--seed S] [--year-start YYYY-MM-DD] [--months M] [--version MAJOR]
//       one company data set (the benchmarks use it for large journals)
//   kaldeo-gen system <file.fdb>
//       an empty system database
//
// The operator passwords of the demo come from KALDEO_DEMO_ADMIN_PASSWORD and
// KALDEO_DEMO_OPERATOR_PASSWORD (defaults "kanri" and "keiri"), never from the command line.
// A file name "host/port:path" creates the database on that server with the login of
// KALDEO_GEN_USER / KALDEO_GEN_PASSWORD.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "builder/SchemaBuilder.h"
#include "firebird/Embedded.h"
#include "firebird/FbError.h"
#include "generator/DemoData.h"

namespace {

// Prints the synopsis to stderr and returns 2, so callers can write "return usage()" and the shell
// can tell a bad command line from a failed run, which returns 1.
int usage() {
  std::fprintf(stderr,
               "usage: kaldeo-gen demo <folder> [--entries N]\n"
               "       kaldeo-gen company <file.fdb> [--kind corporation|individual|medical]\n"
               "                  [--entries N] [--seed S] [--year-start YYYY-MM-DD] [--months M]\n"
               "                  [--version MAJOR]\n"
               "       kaldeo-gen system <file.fdb>\n");
  return 2;
}

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset and gives the fallback.
  return v && *v ? v : fallback;
}

// Writes out only after the whole date has been accepted; on false the caller's value is
// unchanged.
bool parseDate(const std::string& s, TDate& out) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(s.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return false;
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                        std::chrono::day(d)};
  // Three numbers can still name no real day: 2023-02-30 parses above and is rejected here, before
  // TDate sees it.
  if (!ymd.ok()) return false;
  out = TDate::fromYmd(ymd);
  return true;
}

// Gives the last day of a period of that many months. Months are counted from zero so that
// division carries the year: 2024-04-01 plus 12 gives m = 3 + 12 = 15, hence year 2025 and month
// index 3, that is 2025-04-01, and one day back is 2025-03-31.
TDate addMonthsMinusOneDay(TDate start, int months) {
  int y = start.year();
  int m = static_cast<int>(start.month()) - 1 + months;
  y += m / 12;
  m %= 12;
  return TDate::fromYmd(y, static_cast<unsigned>(m + 1), start.day()).addDays(-1);
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  const std::string target = argv[2];
  // Only company and system pass this login on; demo does not use it.
  schema::DbLogin login{env("KALDEO_GEN_USER", "TOLVANE"), env("KALDEO_GEN_PASSWORD", "")};
  try {
    const auto started = std::chrono::steady_clock::now();
    if (cmd == "demo") {
      schema::InstallationOptions o;
      for (int i = 3; i < argc; ++i) {
        // The bound check keeps argv[++i] inside the array, so a trailing --entries without a
        // value ends in usage().
        if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
          o.entries = std::atoll(argv[++i]);
        } else {
          return usage();
        }
      }
      // atoll returns 0 for text that is not a number, so "--entries abc" also stops here, before
      // anything is created.
      if (o.entries < 1) return usage();
      o.adminPassword = env("KALDEO_DEMO_ADMIN_PASSWORD", "kanri");
      o.operatorPassword = env("KALDEO_DEMO_OPERATOR_PASSWORD", "keiri");
      const schema::Installation inst = schema::createInstallation(target, o);
      std::printf("demo installation in %s\n", inst.root.c_str());
      std::printf("operators: %d (administrator, job level 9), %d (data sets 0001 and 0003 only)\n",
                  inst.adminOperator, inst.ordinaryOperator);
      // Printed as a shell command: the leading dot makes the current shell read the file, so its
      // exports stay in effect there.
      std::printf("environment: . %s\n", inst.envFile.c_str());
    } else if (cmd == "company") {
      schema::CompanyPlan plan;
      plan.entText = "ベンチマーク商事";
      plan.shougou = "株式会社ベンチマーク商事";
      plan.kana = "ﾍﾞﾝﾁﾏｰｸｼｮｳｼﾞ";
      plan.code = "B0001";
      plan.kishu = TDate::fromYmd(2024, 4, 1);
      int months = 12;
      for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--kind" && hasValue) {
          const std::string k = argv[++i];
          if (k == "corporation")
            plan.chart = schema::ChartKind::Corporation;
          else if (k == "individual")
            plan.chart = schema::ChartKind::Individual;
          else if (k == "medical")
            plan.chart = schema::ChartKind::Medical;
          else
            return usage();
        } else if (a == "--entries" && hasValue) {
          plan.entries = std::atoll(argv[++i]);
        } else if (a == "--seed" && hasValue) {
          plan.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--year-start" && hasValue) {
          if (!parseDate(argv[++i], plan.kishu)) return usage();
        } else if (a == "--months" && hasValue) {
          months = std::atoi(argv[++i]);
        } else if (a == "--version" && hasValue) {
          plan.verMajor = std::atoi(argv[++i]);
        } else {
          return usage();
        }
      }
      // Checked after the loop, so the defaults and the options pass through the same test.
      if (plan.entries < 1 || months < 1 || months > 12) return usage();
      // Derived only now because --year-start and --months may come in either order.
      plan.kimatu = addMonthsMinusOneDay(plan.kishu, months);
      // A colon marks a "host/port:path" target, which needs no embedded engine here. For a local
      // file the engine's folder is placed beside it; absolute() is needed because a bare "x.fdb"
      // has an empty parent path.
      if (target.find(':') == std::string::npos) {
        fb::prepareEmbeddedEnvironment(std::filesystem::absolute(target).parent_path() /
                                       "firebird");
      }
      // The carriage return rewrites one counter line on stderr, leaving stdout untouched; the
      // newline after the call ends that line.
      schema::createCompanyDataSet(target, plan, login, [](std::int64_t n) {
        std::fprintf(stderr, "\r%lld entries", static_cast<long long>(n));
      });
      std::fprintf(stderr, "\n");
    } else if (cmd == "system") {
      // This command takes no options, so an extra argument is an error.
      if (argc != 3) return usage();
      if (target.find(':') == std::string::npos) {
        fb::prepareEmbeddedEnvironment(std::filesystem::absolute(target).parent_path() /
                                       "firebird");
      }
      schema::createSystemDatabase(target, login);
    } else {
      return usage();
    }
    // Stdout may be buffered, so it is flushed to keep its text ahead of the timing line when both
    // streams share one destination.
    std::fflush(stdout);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "done in %.1f s\n", secs);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kaldeo-gen: %s\n", e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  const int rc = run(argc, argv);
  // Runs after run() has returned, when its local objects are already destroyed, and also after
  // usage errors and the failures it catches.
  fb::shutdownEngine();
  return rc;
}
