// The demo installation made by the generator: settings files, operators and the data
// list, and company data sets whose trial balances balance in both tax bases.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SchemaTestSupport.h"
#include "TempDir.h"
#include "builder/SchemaBuilder.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"

namespace fs = std::filesystem;
using schematest::sj;

namespace {

// Binary mode keeps the CRLF line ends that the tests search for. A file that cannot be opened
// gives an empty string, so it shows up as a failed search.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One row of the trial balance. Amounts are raw Currency integers, so sums and comparisons are
// exact. The arrays have 17 places so that the index is the period number, 1 to 16; place 0 stays
// zero.
struct Row {
  std::string kcode, hcode, hname, groupm2;
  int taishaku = 0, hojcnt = 0;
  std::int64_t kaisizan = 0;
  std::array<std::int64_t, 17> kar{}, kas{};
};

// Reads the whole trial balance in one snapshot transaction, so all rows come from the same state
// of the database. The rows hold copies of the values and stay valid after the commit.
std::vector<Row> trialBalance(fb::Database& db, bool medical, int tax) {
  fb::Transaction tr(db, fb::TransactionKind::Snapshot);
  tr.start();
  fb::Statement q(tr);
  // The two kinds of database take the tax basis at different positions, second for medical and
  // first otherwise. Binding it by name lets one call serve both.
  q.setSql(medical ? "SELECT * From SP_SISANHYO( '' ,:TAX,0 ) "
                   : "SELECT * From SP_SISANHYO( :TAX, '' ,'' ) ");
  q.paramByName("TAX").setInteger(tax);
  std::vector<Row> rows;
  for (q.execQuery(); !q.eof(); q.next()) {
    Row r;
    r.kcode = q.fieldByName("KCODE").asString();
    r.hcode = q.fieldByName("HCODE").asString();
    r.hname = q.fieldByName("HNAME").asString();
    r.groupm2 = q.fieldByName("GROUPM2").asString();
    r.taishaku = q.fieldByName("TAISHAKU").asInteger();
    r.hojcnt = q.fieldByName("HOJCNT").asInteger();
    r.kaisizan = q.fieldByName("KAISIZAN").asCurrency().raw();
    for (int k = 1; k <= 16; ++k) {
      char n[8];
      std::snprintf(n, sizeof n, "KAR%02d", k);
      r.kar[k] = q.fieldByName(n).asCurrency().raw();
      std::snprintf(n, sizeof n, "KAS%02d", k);
      r.kas[k] = q.fieldByName(n).asCurrency().raw();
    }
    rows.push_back(r);
  }
  tr.commit();
  return rows;
}

// The general group slot layout: an account belongs to the slot whose open interval holds
// its group code. Retained earnings ("3340") and the clearing account ("9900") lie outside.
bool inGeneralSlot(const std::string& g) {
  // The codes are compared as text, which agrees with number order as long as they have four
  // digits. Both ends are excluded: "1150" lies in the second slot, but "1120" lies in none. The
  // slots from "5790" and "5800" overlap, which does not matter when only membership is asked.
  static const std::vector<std::pair<const char*, const char*>> bounds = {
      {"1000", "1120"}, {"1120", "1180"}, {"1180", "1280"}, {"1280", "1380"}, {"1380", "1390"},
      {"1390", "1580"}, {"1580", "1680"}, {"1680", "1780"}, {"1780", "1790"}, {"1790", "1880"},
      {"1880", "1900"}, {"1900", "2180"}, {"2180", "2280"}, {"2280", "2380"}, {"2380", "2800"},
      {"2800", "3180"}, {"3180", "3210"}, {"3210", "3270"}, {"3270", "3280"}, {"3280", "3310"},
      {"3310", "3330"}, {"3380", "3480"}, {"3480", "3580"}, {"3580", "3680"}, {"3680", "3800"},
      {"3800", "3900"}, {"3900", "4800"}, {"4800", "5250"}, {"5250", "5400"}, {"5400", "5580"},
      {"5580", "5680"}, {"5680", "5688"}, {"5688", "5780"}, {"5790", "5830"}, {"5800", "5900"},
      {"5900", "6180"}, {"6180", "6200"}, {"6200", "7180"}, {"7180", "7280"}, {"7280", "7300"},
      {"7300", "8180"}, {"8180", "8280"}, {"8280", "8290"}, {"8290", "8400"}};
  for (const auto& [lo, hi] : bounds)
    if (g > lo && g < hi) return true;
  return false;
}

// Rows with the same kcode must be adjacent. The first of such a run carries the account's total
// and the others its parts, so only the first enters the sums; adding all would count amounts
// twice. For a run with openings 500, 300, 200, it adds 500 and checks that 300 + 200 equals it.
void expectBalanced(const std::vector<Row>& rows, const std::string& what) {
  std::array<std::int64_t, 17> dr{}, cr{};
  // An opening balance is one figure per account, and taishaku chooses its side: 1 and 4 are
  // debit, anything else credit.
  std::int64_t openDr = 0, openCr = 0;
  for (std::size_t i = 0; i < rows.size();) {
    const Row& a = rows[i];
    (a.taishaku == 1 || a.taishaku == 4 ? openDr : openCr) += a.kaisizan;
    for (int k = 1; k <= 16; ++k) {
      dr[k] += a.kar[k];
      cr[k] += a.kas[k];
    }
    std::size_t j = i + 1;
    std::int64_t subOpening = 0;
    while (j < rows.size() && rows[j].kcode == a.kcode) subOpening += rows[j++].kaisizan;
    // An account without parts has a subOpening of 0, which says nothing about its own opening.
    if (j > i + 1) {
      EXPECT_EQ(subOpening, a.kaisizan) << what << " " << a.kcode;
    }
    // j is at least i + 1, so the loop moves on even for a single row.
    i = j;
  }
  EXPECT_EQ(openDr, openCr) << what;
  // Each period is compared by itself, so that errors in two periods cannot cancel out.
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(dr[k], cr[k]) << what << " period " << k;
}

// Returns the first column of the first row, or -1 when there is no row, in a transaction of its
// own. The param value is bound only if the SQL names :P and is ignored otherwise.
std::int64_t scalar(fb::Database& db, const std::string& sql, int param = 0) {
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement q(tr);
  q.setSql(sql);
  if (q.findParam("P")) q.paramByName("P").setInteger(param);
  q.execQuery();
  const std::int64_t v = q.eof() ? -1 : q.field(0).asInt64();
  q.close();
  tr.commit();
  return v;
}

TEST(Generator, DemoInstallation) {
  schematest::prepareEngine();
  TempDir dir("gen");
  schema::InstallationOptions o;
  o.entries = 400;
  const schema::Installation inst = schema::createInstallation(dir / "demo", o);

  const std::string appInfo = slurp(inst.programDir / "AppInfo.ini");
  // The line end is part of the searched text, so a longer file name would not match.
  EXPECT_NE(appInfo.find("DataDefFile=qzdef.fdb\r\n"), std::string::npos);
  EXPECT_NE(appInfo.find("DataFile=qzacc.fdb\r\n"), std::string::npos);
  // The file holds CP932 bytes, so the Japanese title has to be encoded before the search.
  EXPECT_NE(appInfo.find(sj("AppTitle=トルヴァネ財務会計")), std::string::npos);
  const std::string settings = slurp(inst.dataDir / "TolvaneZaimu.ini");
  EXPECT_NE(settings.find("[LOCAL]\r\n"), std::string::npos);
  EXPECT_NE(settings.find("SYSDIR=" + inst.sysDir.string() + "\r\n"), std::string::npos);
  EXPECT_NE(slurp(inst.registryFile).find("\"Version\"=\"10.2.0\""), std::string::npos);
  EXPECT_TRUE(fs::exists(inst.envFile));

  fb::Database sys;
  schema::openDatabase(sys, (inst.sysDir / "qzdef.fdb").string());
  {
    fb::Transaction tr(sys, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql(
        "SELECT NUM,LOGINCODE,JOBLEVEL FROM "
        "LOGONUSERTEST(:PCNAME,:GROUPID,:OPCODE,:APPVERSION,:PASWORD)");
    // These two values are the same for each case and are bound once; the loop sets the other
    // three.
    q.paramByName("GROUPID").setInteger(10000);
    q.paramByName("APPVERSION").setInteger(2);
    const std::vector<std::tuple<int, std::string, int, int>> cases = {
        {inst.adminOperator, o.adminPassword, 0, 9},
        {inst.ordinaryOperator, o.operatorPassword, 0, 1},
        {inst.ordinaryOperator, o.adminPassword, -1, 0}};
    for (const auto& [op, pw, num, level] : cases) {
      // The computer name differs for each case. The third case repeats the second's operator with
      // the wrong password and expects -1.
      q.paramByName("PCNAME").setString("PC-" + std::to_string(op) + pw);
      q.paramByName("OPCODE").setInteger(op);
      q.paramByName("PASWORD").setString(pw);
      q.execQuery();
      EXPECT_EQ(q.fieldByName("NUM").asInteger(), num) << op;
      EXPECT_EQ(q.fieldByName("JOBLEVEL").asInteger(), level) << op;
      // The result is closed before the same statement runs again with new values.
      q.close();
    }
    q.setSql("SELECT REC, PASNAME, DATATYPE, VER_MAJOR, ENTTEXT FROM DATALIST ORDER BY REC");
    std::vector<std::string> paths;
    std::vector<int> types, versions;
    for (q.execQuery(); !q.eof(); q.next()) {
      // Rows with an empty ENTTEXT are entries without a company, as SP_DATALIST_INSERT leaves
      // them, and have no counterpart in dataFolders.
      if (q.field(4).asString().empty()) continue;
      paths.push_back(q.field(1).asString());
      types.push_back(q.field(2).asInteger());
      versions.push_back(q.field(3).asInteger());
    }
    tr.commit();
    // A fatal check, because the loop below indexes dataFolders by the position in paths.
    ASSERT_EQ(paths.size(), inst.dataFolders.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(paths[i], inst.dataFolders[i].string());
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 1, 1}));
    EXPECT_EQ(versions, (std::vector<int>{10, 10, 10, 10, 9}));
  }

  // The second number is the month count expected of the data set at the same position, so the
  // table needs one pair for each data folder.
  const std::vector<std::pair<int, int>> months = {{1, 12}, {2, 12}, {3, 12}, {4, 6}, {5, 12}};
  for (std::size_t i = 0; i < inst.dataFolders.size(); ++i) {
    const std::string what = inst.dataFolders[i].filename().string();
    fb::Database db;
    schema::openDatabase(db, (inst.dataFolders[i] / "qzacc.fdb").string());
    const int dataType = static_cast<int>(scalar(db, "SELECT DATATYPE FROM ACCDEF1"));
    const bool medical = dataType == 3;
    for (int tax : {0, 1}) {
      const std::vector<Row> rows = trialBalance(db, medical, tax);
      // An empty result would balance trivially, so a minimum number of rows is required first.
      ASSERT_GT(rows.size(), 20u) << what;
      expectBalanced(rows, what + " tax " + std::to_string(tax));
      // The slot layout concerns the general chart, and one tax basis is enough to check it.
      if (medical || tax) continue;
      bool retained = false;
      for (const Row& r : rows) {
        // Only rows without an HNAME are checked against the slots.
        if (!r.hname.empty()) continue;
        if (r.groupm2 == "3340") {
          retained = true;
        } else if (r.groupm2 != "9900") {
          EXPECT_TRUE(inGeneralSlot(r.groupm2)) << what << " " << r.kcode;
        }
      }
      // Works both ways: the "3340" account must be present for data type 1 and absent for the
      // other type that gets here.
      EXPECT_EQ(retained, dataType == 1) << what;
    }
    // Months of the fiscal year: the shortened year has six.
    EXPECT_EQ(scalar(db, "SELECT DATEDIFF(MONTH FROM KISHU TO KIMATU) + 1 FROM ACCDEF1"),
              months[i].second)
        << what;
    // The valid journal count kept in SISETUMST matches the journal.
    EXPECT_EQ(scalar(db, "SELECT SUM(SIWAKECOUNT) AS SWKCNT FROM SISETUMST"),
              scalar(db, "SELECT COUNT(*) FROM SIWAKE WHERE DELFLG=0 AND TAISHAKU=1"))
        << what;
    // A count is never negative and scalar gives -1 for no row, so this checks that the query runs
    // and returns a row.
    EXPECT_GT(scalar(db,
                     "SELECT COUNT(REC) AS SWKCNT FROM SIWAKE WHERE (DELFLG IN (1,2) AND "
                     "TAISHAKU=1)"),
              -1);
    // The ordinary operator may use data sets 1 and 3 only.
    const std::int64_t rights = scalar(
        db,
        "SELECT COUNT(*) FROM OPDEFSISETU OD INNER JOIN OPLICENSE OL ON (OD.OPCODE=OL.OPCODE) "
        "WHERE OD.OPCODE=:P",
        10000 * 10000 + inst.ordinaryOperator);
    // The bound value is the full operator code, 10000 * 10000 plus the short one, so operator 11
    // would be 100000011. The index starts at 0, hence 0 and 2 for data sets 1 and 3.
    EXPECT_EQ(rights > 0, i == 0 || i == 2) << what;
    // The data version 9 set is an older database without the later ACCDEF1 columns.
    EXPECT_EQ(scalar(db,
                     "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE "
                     "RDB$RELATION_NAME='ACCDEF1' AND RDB$FIELD_NAME='SDAI_HASUU3'"),
              i == 4 ? 0 : 1)
        << what;
    EXPECT_EQ(scalar(db, "SELECT MAJOR FROM ACCVERSION WHERE REC=1"), i == 4 ? 9 : 10) << what;
  }
}

// Builds two databases from one plan and compares their trial balances row by row, which stands in
// for comparing the journals themselves.
TEST(Generator, SameSeedSameJournal) {
  schematest::prepareEngine();
  TempDir dir("seed");
  schema::CompanyPlan plan;
  plan.entText = plan.shougou = plan.kana = "テスト";
  plan.code = "T1";
  plan.kishu = TDate::fromYmd(2024, 4, 1);
  plan.kimatu = TDate::fromYmd(2025, 3, 31);
  plan.entries = 150;
  plan.seed = 42;
  std::vector<std::vector<Row>> results;
  for (const char* name : {"a.fdb", "b.fdb"}) {
    schema::createCompanyDataSet((dir / name).string(), plan);
    fb::Database db;
    schema::openDatabase(db, (dir / name).string());
    results.push_back(trialBalance(db, false, 0));
  }
  // Must hold before the loop, which reads both results with one index.
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t i = 0; i < results[0].size(); ++i) {
    EXPECT_EQ(results[0][i].kcode, results[1][i].kcode);
    EXPECT_EQ(results[0][i].kar, results[1][i].kar);
    EXPECT_EQ(results[0][i].kas, results[1][i].kas);
  }
}

}  // namespace
