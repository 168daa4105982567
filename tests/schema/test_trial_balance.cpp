// The trial balance procedure SP_SISANHYO of a company database built from schema/, checked
// row by row on a small hand-made journal in both tax bases.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "SchemaTestSupport.h"
#include "TempDir.h"
#include "builder/SchemaBuilder.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

using schematest::sj;

namespace {

// One result row of the procedure. The period arrays have 17 slots so that the index is the period
// number itself. Slot 0 is never filled and stays zero, which lets whole arrays be compared with
// the result of periods().
struct Row {
  std::string groupm1, kcode, hcode, hname, kname;
  int hojcnt = 0;
  std::int64_t kaisizan = 0;
  std::array<std::int64_t, 17> kar{};  // [1..16], whole yen
  std::array<std::int64_t, 17> kas{};
};

// Currency values carry four implied decimals, so a raw 11000000 becomes 1100. A fraction of a yen
// is reported under the field's name but does not stop the test; the division then drops it.
std::int64_t yen(const fb::Field& f) {
  const std::int64_t raw = f.asCurrency().raw();
  EXPECT_EQ(raw % 10000, 0) << f.name();
  return raw / 10000;
}

// Master data for build(). In the list used there, taishaku is 1 for accounts with a debit balance
// and 3 for those with a credit balance. The opening balance is in whole yen and positive on
// either side.
struct Account {
  const char* kcode;
  const char* name;
  const char* group;
  int taishaku;
  std::int64_t opening;
};

// One side of a journal entry; two lines with the same swkno make up the entry. Here taishaku is 1
// for debit and 2 for credit, unlike the 3 used in Account. seiri 0 books into the month of the
// date, 1 into the adjustment period of its quarter and 2 into the closing period. amount includes
// tax: 1100 with tax 100 means 1000 net.
struct Line {
  int swkno;
  int taishaku;
  const char* date;
  int seiri;
  const char* kcode;
  const char* hcode;
  std::int64_t amount;
  std::int64_t tax;
  // Kept last with a default so that ordinary lines can leave it out. The journal below also has
  // entries with 1 and 2, and neither kind may reach the totals.
  int delflg = 0;
};

// Every test works on its own database file. A test calls build() once with its fiscal year and
// journal, then reads the procedure's result through general() or read() on the same open
// connection.
class TrialBalance : public ::testing::Test {
 protected:
  void SetUp() override { schematest::prepareEngine(); }

  // Creates the database, opens db_ and loads master data and journal in one transaction. Dates
  // are ISO strings. sime is the closing day of the month: 20 for months that end on the 20th, 99
  // in the tests whose months end on the last calendar day.
  void build(schema::CompanyVariant variant, const char* kishu, const char* kimatu, int sime,
             const std::vector<Line>& lines) {
    path_ = (dir_ / "qzacc.fdb").string();
    // The second option is true here. The last test of this file passes false and then finds the
    // optional ACCDEF1 columns missing.
    schema::createCompanyDatabase(path_, {variant, true});
    schema::openDatabase(db_, path_);
    fb::Transaction tr(db_, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement s(tr);
    // A named parameter may occur more than once: the single value set for KISHU also fills KAISI.
    // The account insert below does the same with :K and :G.
    s.setSql(
        "INSERT INTO ACCDEF1 (REC, DATATYPE, CODETYPE, KISHU, KIMATU, KAISI, SIME) "
        "VALUES (1, :DT, 1, :KISHU, :KIMATU, :KISHU, :SIME)");
    s.paramByName("DT").setInteger(variant == schema::CompanyVariant::Medical ? 3 : 1);
    s.paramByName("KISHU").setString(kishu);
    s.paramByName("KIMATU").setString(kimatu);
    s.paramByName("SIME").setInteger(sime);
    s.execQuery();

    // The opening balances are in balance: 1000 + 5000 on the debit side against 6000 of capital.
    // Account 999 gets no journal line in any test, yet it must still appear as a row.
    const std::vector<Account> accounts = {
        {"111", "現金", "1110", 1, 1000},    {"131", "普通預金", "1110", 1, 5000},
        {"190", "仮払消費税", "1310", 1, 0}, {"290", "仮受消費税", "2210", 3, 0},
        {"311", "資本金", "3190", 3, 6000},  {"511", "売上高", "5110", 3, 0},
        {"611", "消耗品費", "5710", 1, 0},   {"999", "諸口", "9900", 1, 0}};
    s.setSql(
        "INSERT INTO KAMOKUMST (KCODE, USERCODE, KNAME, GROUPM1, GROUPM2, BSPL, TAISHAKU, "
        "SORTNO, KAISIZAN) VALUES (:K, :K, :N, :G, :G, :B, :T, :S, :O)");
    int sortno = 0;
    for (const Account& a : accounts) {
      s.paramByName("K").setString(a.kcode);
      s.paramByName("N").setString(sj(a.name));
      s.paramByName("G").setString(a.group);
      // Both group codes have four digits, so text order equals numeric order: 3190 gives B, while
      // 5110 and 9900 give P. The std::string is needed because comparing two char pointers would
      // compare addresses.
      s.paramByName("B").setString(std::string(a.group) < "4000" ? "B" : "P");
      s.paramByName("T").setInteger(a.taishaku);
      s.paramByName("S").setInteger(++sortno);
      s.paramByName("O").setCurrency(Currency::fromUnits(a.opening));
      s.execQuery();
    }
    // Only account 131 has sub-accounts. Their openings of 3000 and 1000 deliberately fall short
    // of the account's 5000, so that 1000 is left for the remainder row.
    s.setSql(
        "INSERT INTO HOJOMST (KCODE, HCODE, HNAME, SORTNO, KAISIZAN) "
        "VALUES ('131', :H, :N, :S, :O)");
    s.paramByName("H").setString("1");
    s.paramByName("N").setString(sj("みずほ銀行"));
    s.paramByName("S").setInteger(1);
    s.paramByName("O").setCurrency(Currency::fromUnits(3000));
    s.execQuery();
    s.paramByName("H").setString("2");
    s.paramByName("N").setString(sj("髙木信用金庫"));  // FB FC: stored exactly as a parameter
    s.paramByName("S").setInteger(2);
    s.paramByName("O").setCurrency(Currency::fromUnits(1000));
    s.execQuery();
    // These two rows tell the procedure which accounts receive the tax in the tax-excluded basis.
    // Without them that basis fails, as a later test checks.
    s.setSql("INSERT INTO ACCDEF2 (KNAME, KCODE) VALUES (:N, :K)");
    s.paramByName("N").setString(sj("仮払消費税"));
    s.paramByName("K").setString("190");
    s.execQuery();
    s.paramByName("N").setString(sj("仮受消費税"));
    s.paramByName("K").setString("290");
    s.execQuery();

    s.setSql(
        "INSERT INTO SIWAKE (REC, SWKNO, DELFLG, TAISHAKU, HIZUKE, SEIRI, KCODE, HCODE, "
        "KINGAKU, ZEIGAKU) VALUES (:R, :N, :D, :T, :DT, :SE, :K, :H, :A, :Z)");
    // Numbers the lines across all entries, because the two sides of one entry share their SWKNO
    // and cannot be told apart by it.
    int rec = 0;
    for (const Line& l : lines) {
      s.paramByName("R").setInteger(++rec);
      s.paramByName("N").setInteger(l.swkno);
      s.paramByName("D").setInteger(l.delflg);
      s.paramByName("T").setInteger(l.taishaku);
      s.paramByName("DT").setString(l.date);
      s.paramByName("SE").setInteger(l.seiri);
      s.paramByName("K").setString(l.kcode);
      s.paramByName("H").setString(l.hcode);
      s.paramByName("A").setCurrency(Currency::fromUnits(l.amount));
      s.paramByName("Z").setCurrency(Currency::fromUnits(l.tax));
      s.execQuery();
    }
    // The commit is required: read() opens a snapshot transaction of its own, which sees committed
    // data only.
    tr.commit();
  }

  // The statement must contain a :TAX parameter, 0 for amounts including tax and 1 for amounts
  // without it. Rows are kept in the order the procedure returns them, with no sorting here,
  // because expectConsistent() and the order check depend on that order.
  std::vector<Row> read(const std::string& sql, int tax) {
    fb::Transaction tr(db_, fb::TransactionKind::Snapshot);
    tr.start();
    fb::Statement q(tr);
    q.setSql(sql);
    q.paramByName("TAX").setInteger(tax);
    std::vector<Row> rows;
    for (q.execQuery(); !q.eof(); q.next()) {
      Row r;
      r.groupm1 = q.fieldByName("GROUPM1").asString();
      r.kcode = q.fieldByName("KCODE").asString();
      r.hcode = q.fieldByName("HCODE").asString();
      r.hname = q.fieldByName("HNAME").asString();
      r.kname = q.fieldByName("KNAME").asString();
      r.hojcnt = q.fieldByName("HOJCNT").asInteger();
      r.kaisizan = yen(q.fieldByName("KAISIZAN"));
      for (int k = 1; k <= 16; ++k) {
        // The field names run from KAR01 to KAS16 with a two-digit number, so five characters and
        // the terminator fit into the buffer.
        char name[8];
        std::snprintf(name, sizeof name, "KAR%02d", k);
        r.kar[k] = yen(q.fieldByName(name));
        std::snprintf(name, sizeof name, "KAS%02d", k);
        r.kas[k] = yen(q.fieldByName(name));
      }
      rows.push_back(r);
    }
    tr.commit();
    return rows;
  }

  // The argument list of the General variant. The Medical variant takes its arguments in another
  // order, so its test hands its own statement to read().
  std::vector<Row> general(int tax) {
    return read("SELECT * From SP_SISANHYO( :TAX, '' ,'' ) ", tax);
  }

  // Declared before db_, so it is destroyed after it: the folder outlives the database object that
  // works on a file inside it.
  TempDir dir_{"trial"};
  std::string path_;
  fb::Database db_;
};

// The account rows: debits equal credits in every period; the sub-account rows of an
// account follow it directly and add up to it.
void expectConsistent(const std::vector<Row>& rows) {
  std::array<std::int64_t, 17> dr{}, cr{};
  // Each round handles one account row together with the rows of the same code behind it, then
  // jumps to the next account. Only the account rows enter dr and cr; adding the sub-account rows
  // too would count their amounts twice.
  for (std::size_t i = 0; i < rows.size();) {
    const Row& a = rows[i];
    // A failed ASSERT leaves only this function, and the calling test goes on with its own checks.
    ASSERT_TRUE(a.hcode.empty()) << "account row expected at " << i;
    for (int k = 1; k <= 16; ++k) {
      dr[k] += a.kar[k];
      cr[k] += a.kas[k];
    }
    std::size_t j = i + 1;
    Row sum;
    int subs = 0;
    while (j < rows.size() && rows[j].kcode == a.kcode) {
      sum.kaisizan += rows[j].kaisizan;
      for (int k = 1; k <= 16; ++k) {
        sum.kar[k] += rows[j].kar[k];
        sum.kas[k] += rows[j].kas[k];
      }
      ++subs;
      ++j;
    }
    if (subs > 0) {
      // A remainder row, if there is one, comes directly after the account row and has no
      // sub-account code. hojcnt counts registered sub-accounts only, so account 131 has three
      // rows for a hojcnt of 2.
      const bool remainder = rows[i + 1].hcode.empty();
      EXPECT_EQ(subs, a.hojcnt + (remainder ? 1 : 0)) << a.kcode;
      EXPECT_EQ(sum.kaisizan, a.kaisizan) << a.kcode;
      EXPECT_EQ(sum.kar, a.kar) << a.kcode;
      EXPECT_EQ(sum.kas, a.kas) << a.kcode;
    } else {
      EXPECT_EQ(a.hojcnt, 0) << a.kcode;
    }
    i = j;
  }
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(dr[k], cr[k]) << "period " << k;
}

// An account row and its remainder row both have an empty hcode. They differ in hname, which is
// empty on the account row only, so subRow decides which one is returned. The reference points
// into rows, which must stay alive while it is used.
const Row& find(const std::vector<Row>& rows, const std::string& kcode, const std::string& hcode,
                bool subRow) {
  for (const Row& r : rows) {
    if (r.kcode != kcode || r.hcode != hcode) continue;
    if (!subRow && r.hname.empty()) return r;
    if (subRow && !r.hname.empty()) return r;
  }
  // Static so that the returned reference stays valid after a miss. The caller's comparison then
  // runs against an empty row instead of crashing.
  static Row none;
  ADD_FAILURE() << "no row " << kcode << "/" << hcode;
  return none;
}

// Builds the expected array from pairs of period and amount; periods not named are 0, so an
// unexpected amount elsewhere also fails the comparison. The period must lie within 0 to 16, as
// the index is not checked.
std::array<std::int64_t, 17> periods(std::initializer_list<std::pair<int, std::int64_t>> v) {
  std::array<std::int64_t, 17> a{};
  for (auto [k, x] : v) a[k] = x;
  return a;
}

// A year from April to March: April is period 1, the first quarter's adjustment period 4,
// July 5, September 7, the second quarter's adjustment 8, March 15, closing 16.
const std::vector<Line> kJournal = {
    {1, 1, "2024-04-10", 0, "111", "", 1100, 0},    {1, 2, "2024-04-10", 0, "511", "", 1100, 100},
    {2, 1, "2024-05-31", 0, "611", "", 330, 30},    {2, 2, "2024-05-31", 0, "131", "1", 330, 0},
    {3, 1, "2024-06-30", 1, "131", "", 200, 0},     {3, 2, "2024-06-30", 1, "111", "", 200, 0},
    {4, 1, "2024-07-01", 0, "131", "2", 500, 0},    {4, 2, "2024-07-01", 0, "111", "", 500, 0},
    {5, 1, "2025-03-31", 2, "611", "", 50, 0},      {5, 2, "2025-03-31", 2, "111", "", 50, 0},
    {6, 1, "2024-09-15", 0, "131", "X9", 70, 0},    {6, 2, "2024-09-15", 0, "511", "", 70, 0},
    {7, 1, "2024-08-15", 1, "611", "", 10, 0},      {7, 2, "2024-08-15", 1, "111", "", 10, 0},
    {8, 1, "2024-04-20", 0, "111", "", 9999, 0, 2}, {8, 2, "2024-04-20", 0, "511", "", 9999, 0, 2},
    {9, 1, "2024-04-21", 0, "111", "", 7777, 0, 1}, {9, 2, "2024-04-21", 0, "511", "", 7777, 0, 1},
};

TEST_F(TrialBalance, TaxIncludedRowByRow) {
  build(schema::CompanyVariant::General, "2024-04-01", "2025-03-31", 99, kJournal);
  const std::vector<Row> rows = general(0);
  expectConsistent(rows);

  std::vector<std::string> order;
  for (const Row& r : rows) order.push_back(r.kcode + "/" + r.hcode);
  // 131/ appears twice: first the account, then its remainder row, which comes ahead of the
  // registered sub-accounts.
  EXPECT_EQ(order, (std::vector<std::string>{"111/", "131/", "131/", "131/1", "131/2", "190/",
                                             "290/", "311/", "511/", "611/", "999/"}));

  const Row& cash = find(rows, "111", "", false);
  EXPECT_EQ(cash.kname, sj("現金"));
  EXPECT_EQ(cash.kaisizan, 1000);
  EXPECT_EQ(cash.kar, periods({{1, 1100}}));
  // The 200 dated June 30 with seiri 1 lands in period 4 and not in June's period 3. Likewise the
  // 10 of August 15 goes to 8, and the 50 of March 31 with seiri 2 goes to 16.
  EXPECT_EQ(cash.kas, periods({{4, 200}, {5, 500}, {8, 10}, {16, 50}}));

  const Row& bank = rows[1];
  EXPECT_EQ(bank.kcode, "131");
  EXPECT_EQ(bank.hojcnt, 2);
  EXPECT_EQ(bank.kaisizan, 5000);
  EXPECT_EQ(bank.kar, periods({{4, 200}, {5, 500}, {7, 70}}));
  EXPECT_EQ(bank.kas, periods({{2, 330}}));

  // What belongs to no registered sub-account: the opening balance not spread over them,
  // a line without sub-account code and one with an unknown code.
  const Row& rest = rows[2];
  EXPECT_TRUE(rest.hcode.empty());
  EXPECT_FALSE(rest.hname.empty());
  // 5000 of the account less 3000 and 1000 of the two sub-accounts.
  EXPECT_EQ(rest.kaisizan, 1000);
  // 200 comes from the line with an empty sub-account code, 70 from the line with the unregistered
  // code X9.
  EXPECT_EQ(rest.kar, periods({{4, 200}, {7, 70}}));
  EXPECT_EQ(rest.kas, periods({}));

  EXPECT_EQ(rows[3].hname, sj("みずほ銀行"));
  EXPECT_EQ(rows[3].kaisizan, 3000);
  EXPECT_EQ(rows[3].kas, periods({{2, 330}}));
  EXPECT_EQ(rows[4].hname, sj("髙木信用金庫"));
  EXPECT_EQ(rows[4].kaisizan, 1000);
  EXPECT_EQ(rows[4].kar, periods({{5, 500}}));

  // With tax included, nothing is split off and both tax accounts stay without movement.
  EXPECT_EQ(find(rows, "190", "", false).kar, periods({}));
  EXPECT_EQ(find(rows, "290", "", false).kas, periods({}));
  EXPECT_EQ(find(rows, "511", "", false).kas, periods({{1, 1100}, {7, 70}}));
  EXPECT_EQ(find(rows, "611", "", false).kar, periods({{2, 330}, {8, 10}, {16, 50}}));
  EXPECT_EQ(find(rows, "999", "", false).groupm1, "9900");
}

// Same journal as above, but each taxed line is split within its own period: the sale of 1100
// becomes 1000 on 511 and 100 on 290, the expense of 330 becomes 300 on 611 and 30 on 190. Debits
// and credits must still agree afterwards.
TEST_F(TrialBalance, TaxExcludedMovesTaxToProvisionalAccounts) {
  build(schema::CompanyVariant::General, "2024-04-01", "2025-03-31", 99, kJournal);
  const std::vector<Row> rows = general(1);
  expectConsistent(rows);
  EXPECT_EQ(find(rows, "511", "", false).kas, periods({{1, 1000}, {7, 70}}));
  EXPECT_EQ(find(rows, "290", "", false).kas, periods({{1, 100}}));
  EXPECT_EQ(find(rows, "611", "", false).kar, periods({{2, 300}, {8, 10}, {16, 50}}));
  EXPECT_EQ(find(rows, "190", "", false).kar, periods({{2, 30}}));
  // The other side of a taxed line keeps its full amount.
  EXPECT_EQ(find(rows, "111", "", false).kar, periods({{1, 1100}}));
  EXPECT_EQ(find(rows, "131", "1", true).kas, periods({{2, 330}}));
}

TEST_F(TrialBalance, ShortYearClosesInItsOwnClosingPeriod) {
  // Six months from October: October is period 1, December 3, the adjustment of the first
  // quarter 4, March 7 and the year's closing period 8.
  const std::vector<Line> lines = {
      {1, 1, "2024-10-01", 0, "111", "", 10, 0}, {1, 2, "2024-10-01", 0, "511", "", 10, 0},
      {2, 1, "2024-12-31", 1, "111", "", 20, 0}, {2, 2, "2024-12-31", 1, "511", "", 20, 0},
      {3, 1, "2025-03-31", 0, "111", "", 30, 0}, {3, 2, "2025-03-31", 0, "511", "", 30, 0},
      {4, 1, "2025-03-31", 2, "111", "", 40, 0}, {4, 2, "2025-03-31", 2, "511", "", 40, 0},
  };
  build(schema::CompanyVariant::General, "2024-10-01", "2025-03-31", 99, lines);
  const std::vector<Row> rows = general(0);
  expectConsistent(rows);
  // Each quarter takes three monthly periods and one adjustment period, so January follows as 5
  // and March is 7. The closing line goes to 8, the last period of this six-month year, and not to
  // 16 as in a full year.
  EXPECT_EQ(find(rows, "111", "", false).kar, periods({{1, 10}, {4, 20}, {7, 30}, {8, 40}}));
}

TEST_F(TrialBalance, ClosingDayTwentyMovesLaterDaysToTheNextMonth) {
  // Months end on the 20th: April 20 is still the first month, April 21 the second.
  const std::vector<Line> lines = {
      {1, 1, "2024-04-20", 0, "111", "", 1, 0}, {1, 2, "2024-04-20", 0, "511", "", 1, 0},
      {2, 1, "2024-04-21", 0, "111", "", 2, 0}, {2, 2, "2024-04-21", 0, "511", "", 2, 0},
      {3, 1, "2024-07-20", 0, "111", "", 4, 0}, {3, 2, "2024-07-20", 0, "511", "", 4, 0},
  };
  // The fiscal year itself runs from the 21st to the 20th, to agree with the closing day of 20.
  build(schema::CompanyVariant::General, "2024-03-21", "2025-03-20", 20, lines);
  const std::vector<Row> rows = general(0);
  // Months: 03/21-04/20 (1), 04/21-05/20 (2), 05/21-06/20 (3), 06/21-07/20 (period 5).
  EXPECT_EQ(find(rows, "111", "", false).kar, periods({{1, 1}, {2, 2}, {5, 4}}));
}

// Here the tax basis is the second argument. The 11 rows are the eight accounts, the remainder row
// of 131 and its two sub-accounts.
TEST_F(TrialBalance, MedicalSignature) {
  build(schema::CompanyVariant::Medical, "2024-04-01", "2025-03-31", 99, kJournal);
  const std::vector<Row> rows = read("SELECT * From SP_SISANHYO( '' ,:TAX,0 ) ", 1);
  expectConsistent(rows);
  EXPECT_EQ(find(rows, "290", "", false).kas, periods({{1, 100}}));
  EXPECT_EQ(rows.size(), 11u);
}

TEST_F(TrialBalance, TaxExcludedWithoutTaxAccountsFailsInsteadOfDroppingTax) {
  build(schema::CompanyVariant::General, "2024-04-01", "2025-03-31", 99, kJournal);
  {
    // The deletion is committed before general() starts its snapshot; otherwise the rows would
    // still be visible there.
    fb::Transaction tr(db_, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement s(tr);
    s.setSql("DELETE FROM ACCDEF2");
    s.execQuery();
    tr.commit();
  }
  EXPECT_THROW(general(1), fb::FbError);
  // Amounts including tax need no tax accounts, so the same database must still deliver them.
  EXPECT_NO_THROW(general(0));
}

// Does not use the fixture, so it has to prepare the engine itself. It looks the columns up in
// Firebird's system table, where a count of 0 means that the column does not exist.
TEST(CompanySchema, BuildsWithoutTheOptionalAccdef1Columns) {
  schematest::prepareEngine();
  TempDir dir("accdef1");
  const std::string path = (dir / "qzacc.fdb").string();
  schema::createCompanyDatabase(path, {schema::CompanyVariant::General, false});
  fb::Database db;
  schema::openDatabase(db, path);
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement q(tr);
  q.setSql(
      "SELECT count(*) FROM RDB$RELATION_FIELDS WHERE (RDB$RELATION_NAME=:TABLE_NAME) AND "
      "(RDB$FIELD_NAME=:FIELD_NAME )");
  q.paramByName("TABLE_NAME").setString("ACCDEF1");
  for (const char* col : {"SDAI_HASUU3", "KESSAN_KIKAN", "WEB_HOLDER", "KURIKOSI2"}) {
    q.paramByName("FIELD_NAME").setString(col);
    q.execQuery();
    EXPECT_EQ(q.field(0).asInteger(), 0) << col;
    // The cursor is closed before the same statement runs again with the next column name;
    // TABLE_NAME keeps its value throughout.
    q.close();
  }
  // Counter-check: a column that must exist is found by the same query, so the zeros above cannot
  // come from a lookup that never matches.
  q.paramByName("FIELD_NAME").setString("SDAI_HASUU2");
  q.execQuery();
  EXPECT_EQ(q.field(0).asInteger(), 1);
  q.close();
  tr.commit();
}

}  // namespace
