// The engine against real company databases built from schema/, with small hand-made
// journals. Every expected figure is worked out by hand in the comments.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "CompanyDb.h"
#include "MemoryBalanceSource.h"
#include "aggregation/BalanceEngine.h"
#include "aggregation/DbBalanceSource.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "platform/UserPrompt.h"

namespace {

TDate d(int y, unsigned m, unsigned day) { return TDate::fromYmd(y, m, day); }

// One run of the engine over a test database. read fills bal and sort, and calc then works on the
// same bal, so read has to succeed first. The source is built on the database's transactions, so
// the CompanyDb must outlive this object. prompt is declared before scope, which holds its
// address, and collects the messages in shown.
struct Engine {
  TAggregationFacts facts;
  TDbBalanceSource source;
  TBalanceTable bal;
  TSortTable sort;
  ScriptedPrompt prompt;
  ScopedUserPrompt scope{&prompt};

  Engine(CompanyDb& db, TAggregationFacts f) : facts(f), source(*db.snapshot, *db.readCommitted) {
    // The starting size depends on the mode, 700 for medical. sort gets the same size, as its
    // entries point into bal through BALNO.
    bal.resize(GetBalanceCapacity(f.medicalMode));
    sort.resize(bal.size());
  }
  bool read(int tax = 0, int jigyou = 0) {
    TTrialBalanceRequest req;
    req.tax = tax;
    req.jigyou = jigyou;
    return ReadTrialBalance(facts, source, bal, sort, req);
  }
  // from may be one more than to: (4, 3) covers no period and gives the balance at the end of
  // period 3.
  bool calc(int from, int to, int jigyou = 0) {
    return CalcPeriodBalances(facts, source, bal, 0, 0, from, to, jigyou);
  }
  // Returns a reference into bal, so a test that keeps it sees the figures of each later calc. An
  // unknown code throws, which fails the test with the code in the message.
  const TBALANCE& byCode(const std::string& kcode) const {
    for (const TBALANCE& e : bal) {
      if (e.KCODE == kcode) return e;
    }
    throw std::runtime_error("no account " + kcode);
  }
  // Account codes in the order of sort. Entries without a KCODE, such as total lines and unused
  // slots, are passed over.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    for (const TQSORT& q : sort) {
      if (!bal[q.BALNO].KCODE.empty()) out.push_back(bal[q.BALNO].KCODE);
    }
    return out;
  }
};

// A corporation, fiscal year April 2024 to March 2025:
//   CASH  "101"  1110/1110 class 1, opening 1000
//   BANK  "102"  1130/1130 class 1, opening 300, sub-accounts 001 (100) and 002 (200)
//   CAP   "301"  3200/3200 class 3, opening 1300
//   RE    "331"  3300/3340 class 3, opening 0, sub-account 01
//   SALES "401"  4110/4110 class 3
//   MEMO  "991"  9900/9900 class 1 (memorandum group, never read)
//   E5/E6/ED     5110/5110 class 1 with user codes "51234", "512345", "512"+売
// Journal:
//   2024-04-10 BANK/001 500 / SALES         -> period 1
//   2024-05-20 BANK (no sub) 200 / CASH     -> period 2
//   2024-06-30 CASH 50 / SALES              -> period 3
//   2024-06-30 CASH 7 / SALES, adjustment   -> period 4
//   2024-07-15 RE/01 40 / CAP               -> period 5
//   2025-03-31 CASH 3 / SALES, closing      -> period 16
void buildCorporation(CompanyDb& db, int dataType = 1) {
  db.basicSettings(dataType);
  db.account("CASH", "101", sj("現金"), "1110", "1110", 1, 1000);
  db.account("BANK", "102", sj("普通預金"), "1130", "1130", 1, 300);
  db.sub("BANK", "001", sj("Ａ銀行"), 100);
  db.sub("BANK", "002", sj("Ｂ銀行"), 200);
  db.account("CAP", "301", sj("資本金"), "3200", "3200", 3, 1300);
  db.account("RE", "331", sj("繰越利益剰余金"), "3300", "3340", 3, 0);
  db.sub("RE", "01", sj("配当"), 0);
  db.account("SALES", "401", sj("売上高"), "4110", "4110", 3);
  // The opening of 77 balances with nothing, so it would disturb the totals if the account were
  // read.
  db.account("MEMO", "991", sj("備忘"), "9900", "9900", 1, 77);
  db.account("E5", "51234", sj("旅費"), "5110", "5110", 1);
  db.account("E6", "512345", sj("通信費"), "5110", "5110", 1);
  // 売 takes two bytes in CP932, so this code has five bytes and a cut after four falls inside the
  // character.
  db.account("ED", "512" + sj("売"), sj("雑費"), "5110", "5110", 1);
  db.entry(d(2024, 4, 10), "BANK", "001", "SALES", "", 500);
  // Without a sub-account code this amount belongs to neither 001 nor 002; it makes the extra
  // record with an empty code.
  db.entry(d(2024, 5, 20), "BANK", "", "CASH", "", 200);
  db.entry(d(2024, 6, 30), "CASH", "", "SALES", "", 50);
  // Same date as the entry above, yet another period: the adjustment has period 4 to itself, which
  // is why July is period 5 and not 4.
  db.entry(d(2024, 6, 30), "CASH", "", "SALES", "", 7, 1);
  db.entry(d(2024, 7, 15), "RE", "01", "CAP", "", 40);
  db.entry(d(2025, 3, 31), "CASH", "", "SALES", "", 3, 2);
  db.total(1, "1120", sj("現金預金合計"));
  db.total(2, "1180", sj("流動資産合計"));
  db.total(35, "5880", sj("売上原価"));
  db.total(70, "9990", sj("範囲外"));  // outside the group slots: ignored
}

// Checks the tables as the read step leaves them, before a calc: which accounts are there, their
// order and keys, the sub-account records, the amounts per period and the names of the total
// lines.
TEST(BalanceFromDatabase, ReadsAccountsSubAccountsAndKeys) {
  CompanyDb db;
  buildCorporation(db);
  Engine r(db, TAggregationFacts{false, 1, 0});
  ASSERT_TRUE(r.read());
  EXPECT_TRUE(r.prompt.shown.empty());
  EXPECT_FALSE(db.snapshot->active());  // committed at the end

  // MEMO (group 9900) leaves no entry; the rest in statement order.
  const auto written = r.written();
  // Nine accounts were written; without MEMO eight remain.
  ASSERT_EQ(written.size(), 8u);
  // ED comes before E5 and E6 although it was written last: its key has a blank where theirs has
  // "3", and a blank sorts lower.
  EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 6),
            (std::vector<std::string>{"CASH", "BANK", "CAP", "RE", "SALES", "ED"}));
  // E5 and E6 have equal keys: both written, next to each other, in the order of the sort.
  EXPECT_EQ(std::set<std::string>(written.begin() + 6, written.end()),
            (std::set<std::string>{"E5", "E6"}));
  for (const TBALANCE& e : r.bal) EXPECT_NE(e.KCODE, "MEMO");

  std::map<std::string, std::string> keyOf;
  // Keys are looked up by account code here; slots without one are left out, or they would all
  // fall on the empty code.
  for (const TQSORT& q : r.sort) {
    if (!r.bal[q.BALNO].KCODE.empty()) keyOf[r.bal[q.BALNO].KCODE] = q.SORTKEY;
  }
  // The four-digit group followed by the user code in exactly four bytes, cut or filled with
  // blanks: "1110" and "101 ".
  EXPECT_EQ(keyOf["CASH"], "1110101 ");
  EXPECT_EQ(keyOf["E5"], "51105123");  // five characters: first four bytes
  EXPECT_EQ(keyOf["E6"], "51105123");  // six characters: the same key
  EXPECT_EQ(keyOf["ED"], "5110512 ");  // 売 cut at the fourth byte becomes a blank
  EXPECT_EQ(r.byCode("ED").USERCODE, "512" + sj("売"));

  // BANK: HOJCNT 2 from the procedure, a first row without a code -> three records.
  const TBALANCE& bank = r.byCode("BANK");
  ASSERT_EQ(bank.HOJCNT, 3);
  EXPECT_EQ(bank.HOJO[0].HCODE, "");
  EXPECT_EQ(bank.HOJO[0].KAR[2], yen(200));
  EXPECT_EQ(bank.HOJO[1].HCODE, "001");
  EXPECT_EQ(bank.HOJO[1].HNAME, sj("Ａ銀行"));
  EXPECT_EQ(bank.HOJO[1].KAISIZAN, yen(100));
  EXPECT_EQ(bank.HOJO[1].KAR[1], yen(500));
  EXPECT_EQ(bank.HOJO[2].HCODE, "002");
  EXPECT_EQ(bank.KAISIZAN, yen(300));
  // ZAN runs on from the opening balance: 300 + 500 in period 1 + 200 in period 2 = 1000,
  // unchanged up to period 16.
  EXPECT_EQ(bank.ZAN[16], yen(1000));

  const TBALANCE& cash = r.byCode("CASH");
  EXPECT_EQ(cash.KNAME, sj("現金"));
  EXPECT_EQ(cash.KAS[2], yen(200));
  EXPECT_EQ(cash.KAR[3], yen(50));
  EXPECT_EQ(cash.KAR[4], yen(7));
  EXPECT_EQ(cash.KAR[16], yen(3));
  EXPECT_EQ(r.byCode("RE").KAR[5], yen(40));

  EXPECT_EQ(r.bal[1].KNAME, sj("現金預金合計"));
  EXPECT_EQ(r.bal[29].KNAME, sj("売上原価"));
  EXPECT_TRUE(r.bal[0].KNAME.empty());
}

// Runs calc three times on one table, so it also checks that each run replaces the results of the
// one before.
TEST(BalanceFromDatabase, PeriodRangesAndRetainedEarnings) {
  CompanyDb db;
  buildCorporation(db);
  Engine r(db, TAggregationFacts{false, 1, 0});
  ASSERT_TRUE(r.read());

  // Whole year. CASH 1000 - 200 + 50 + 7 + 3 = 860; BANK 300 + 500 + 200 = 1000;
  // CAP 1300 + 40 = 1340. Assets 1860 - capital 1340 = 520 for RE (class 3), whose own
  // debit total is 40: KASIGOKEI = 520 - 0 + 40 = 560.
  ASSERT_TRUE(r.calc(1, 16));
  // cash, bank and re refer into r.bal and show the latest calc from here on.
  const TBALANCE& cash = r.byCode("CASH");
  EXPECT_EQ(cash.ZENZAN, yen(1000));
  // 50 + 7 + 3 on the debit side: the adjustment and the closing entry count in a whole-year
  // range.
  EXPECT_EQ(cash.KARIGOKEI, yen(60));
  EXPECT_EQ(cash.KASIGOKEI, yen(200));
  EXPECT_EQ(cash.ZANDAKA, yen(860));
  const TBALANCE& bank = r.byCode("BANK");
  EXPECT_EQ(bank.ZANDAKA, yen(1000));
  EXPECT_EQ(bank.HOJO[0].ZANDAKA, yen(200));
  // Opening 100 + 500 from April. Sub-account 002 has no entries and keeps its 200.
  EXPECT_EQ(bank.HOJO[1].ZANDAKA, yen(600));
  EXPECT_EQ(bank.HOJO[2].ZANDAKA, yen(200));
  // 500 + 50 + 7 + 3, all credits on a class 3 account.
  EXPECT_EQ(r.byCode("SALES").ZANDAKA, yen(560));
  const TBALANCE& re = r.byCode("RE");
  // At the start assets and capital agree: 1000 + 300 - 1300 = 0.
  EXPECT_EQ(re.ZENZAN, yen(0));
  EXPECT_EQ(re.ZANDAKA, yen(520));
  EXPECT_EQ(re.KARIGOKEI, yen(40));
  EXPECT_EQ(re.KASIGOKEI, yen(560));
  // Its sub-account keeps its own balance: a debit of 40 on the credit side.
  ASSERT_EQ(re.HOJCNT, 1);
  EXPECT_EQ(re.HOJO[0].ZANDAKA, yen(-40));

  // From 4 to 3 on the same table: the balance at the end of period 3.
  // CASH 1000 - 200 + 50 = 850; BANK 1000; CAP 1300; RE 1850 - 1300 = 550.
  ASSERT_TRUE(r.calc(4, 3));
  EXPECT_EQ(cash.ZENZAN, yen(850));
  EXPECT_EQ(cash.KARIGOKEI, yen(0));
  EXPECT_EQ(cash.KASIGOKEI, yen(0));
  EXPECT_EQ(cash.ZANDAKA, yen(850));
  EXPECT_EQ(re.ZENZAN, yen(550));
  EXPECT_EQ(re.ZANDAKA, yen(550));
  // The 40 was posted in period 5, after the end of this range.
  EXPECT_EQ(re.HOJO[0].ZANDAKA, yen(0));

  // One month, period 2: CASH from 1000 to 800; BANK from 800 to 1000; RE 0 -> 1800 - 1300.
  ASSERT_TRUE(r.calc(2, 2));
  EXPECT_EQ(cash.ZENZAN, yen(1000));
  EXPECT_EQ(cash.KASIGOKEI, yen(200));
  EXPECT_EQ(cash.ZANDAKA, yen(800));
  EXPECT_EQ(bank.ZENZAN, yen(800));
  // Before period 2 the assets are 1000 + 800 = 1800. The month only moves 200 from CASH to BANK,
  // so the difference to capital is 500 at its end as well.
  EXPECT_EQ(re.ZENZAN, yen(500));
  EXPECT_EQ(re.ZANDAKA, yen(500));
  EXPECT_TRUE(r.prompt.shown.empty());
}

// The same books with data type 2: RE gets no balance worked out from assets and capital, so it
// shows 0 where the corporation shows 520. Its sub-account still has its own -40, and the other
// accounts are calculated as before.
TEST(BalanceFromDatabase, AnIndividualsRetainedEarningsAccountStaysZero) {
  CompanyDb db;
  buildCorporation(db, 2);
  Engine r(db, TAggregationFacts{false, 2, 0});
  ASSERT_TRUE(r.read());
  ASSERT_TRUE(r.calc(1, 16));
  EXPECT_EQ(r.byCode("RE").ZENZAN, yen(0));
  EXPECT_EQ(r.byCode("RE").ZANDAKA, yen(0));
  EXPECT_EQ(r.byCode("RE").HOJO[0].ZANDAKA, yen(-40));
  EXPECT_EQ(r.byCode("CASH").ZANDAKA, yen(860));
}

// The tables have to grow during the read. In medical mode the accounts start at slot 61, so 700
// slots hold 639 of them and 650 do not fit.
TEST(BalanceFromDatabase, MoreAccountsThanTheCapacityAreAllRead) {
  struct Case {
    schema::CompanyVariant variant;
    TAggregationFacts facts;
    int accounts;
  };
  for (const Case& c : {Case{schema::CompanyVariant::General, {false, 1, 0}, 460},
                        Case{schema::CompanyVariant::Medical, {true, 3, 0}, 650}}) {
    CompanyDb db(c.variant);
    db.basicSettings(c.facts.dataType);
    // One transaction for hundreds of inserts; exec would otherwise commit each row separately.
    db.batch([&] {
      for (int n = 0; n < c.accounts; ++n) {
        char code[16];
        // Leading zeros make the order of the texts the order of the numbers.
        std::snprintf(code, sizeof code, "%05d", n);
        // The opening n + 1 differs for each account and is not 0, so a lost or mixed-up row shows
        // in KAISIZAN.
        db.account(std::string("K") + code, code, "acc", "1110", "1110", 1, n + 1);
      }
    });
    Engine r(db, c.facts);
    ASSERT_TRUE(r.read());
    const auto written = r.written();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(c.accounts));
    // A sample is enough, as the count is already checked: with 460 accounts n runs 0, 37, 74 and
    // so on up to 444.
    for (int n = 0; n < c.accounts; n += 37) {
      char code[16];
      std::snprintf(code, sizeof code, "K%05d", n);
      EXPECT_EQ(r.byCode(code).KAISIZAN, yen(n + 1));
    }
    // "K" and five digits. byCode throws if the last account in the order could not be found.
    EXPECT_EQ(r.byCode(written.back()).KCODE.size(), 6u);
  }
}

// The same books read through the data module's own connection and transactions. The expected
// balances are those of the whole-year range above, so the two ways of building the source must
// agree.
TEST(BalanceFromDatabase, ThroughTheDataModulesTransactions) {
  CompanyDb db;
  buildCorporation(db);
  TDM dm;
  // A second connection to the file that db still has open. It sees the test rows because exec has
  // committed them.
  schema::openDatabase(dm.IBDatabaseDAT, db.name());
  dm.IBTransactionDATSS.start();  // left open by an earlier read: committed and restarted
  TDbBalanceSource source(dm);
  TBalanceTable bal(GetBalanceCapacity(false));
  TSortTable sort(bal.size());
  ScriptedPrompt prompt;
  ScopedUserPrompt scope(&prompt);
  const TAggregationFacts facts{false, 1, 0};
  ASSERT_TRUE(ReadTrialBalance(facts, source, bal, sort, {}));
  // The transaction started above must have been ended by the read, not left open.
  EXPECT_FALSE(dm.IBTransactionDATSS.active());
  ASSERT_TRUE(CalcPeriodBalances(facts, source, bal, 0, 0, 1, 16, 0));
  std::map<std::string, Currency> zandaka;
  for (const TQSORT& q : sort) {
    if (!bal[q.BALNO].KCODE.empty()) zandaka[bal[q.BALNO].KCODE] = bal[q.BALNO].ZANDAKA;
  }
  // The eight accounts without MEMO, as in the direct read.
  EXPECT_EQ(zandaka.size(), 8u);
  EXPECT_EQ(zandaka["CASH"], yen(860));
  EXPECT_EQ(zandaka["RE"], yen(520));
  EXPECT_TRUE(prompt.shown.empty());
  // Lets go of the file before the destructor of db removes its folder.
  dm.IBDatabaseDAT.disconnect();
}

// Replaces the trial balance procedure by one that returns hand-made rows, for the row
// shapes the product's procedure can deliver but ours never does.
void fakeTrialBalance(CompanyDb& db, const std::vector<TTrialBalanceRow>& rows) {
  // The columns are kept as two lists: cols with types, for the table and the procedure's output,
  // and names alone, for the SELECT and, with colons, for its INTO. The order must be the same in
  // both, as INTO assigns by position.
  std::string cols =
      "GROUPM1 VARCHAR(4) CHARACTER SET NONE, GROUPM2 VARCHAR(4) CHARACTER SET NONE, "
      "USERCODE VARCHAR(10), KCODE VARCHAR(10) CHARACTER SET NONE, KNAME VARCHAR(30), "
      "BSPL VARCHAR(1) CHARACTER SET NONE, TAISHAKU INTEGER, HOJCNT INTEGER, "
      "HCODE VARCHAR(10) CHARACTER SET NONE, HNAME VARCHAR(30), KAISIZAN NUMERIC(18,4)";
  std::string names =
      "GROUPM1, GROUPM2, USERCODE, KCODE, KNAME, BSPL, TAISHAKU, HOJCNT, HCODE, HNAME, KAISIZAN";
  for (const char* side : {"KAR", "KAS"}) {
    // Adds KAR01 to KAR16, then KAS01 to KAS16: 32 columns.
    for (int k = 1; k <= 16; ++k) {
      char n[8];
      std::snprintf(n, sizeof n, "%s%02d", side, k);
      cols += std::string(", ") + n + " NUMERIC(18,4)";
      names += std::string(", ") + n;
    }
  }
  // Turns "GROUPM1, GROUPM2" into ":GROUPM1, :GROUPM2". The step of 3 passes the ", :" just
  // written; it still contains ", ", so searching again from the same place would never end.
  std::string into = ":" + names;
  for (std::size_t p = 0; (p = into.find(", ", p)) != std::string::npos; p += 3)
    into.replace(p, 2, ", :");
  // exec commits the table before the procedure that selects from it is created, and both before
  // the inserts. Calling this inside batch would put them all into one transaction.
  db.exec("CREATE TABLE FAKE_ROWS (N INTEGER, " + cols + ")");
  db.exec(
      "CREATE OR ALTER PROCEDURE SP_SISANHYO (TAX INTEGER, SCODE VARCHAR(4) CHARACTER SET NONE, "
      "BCODE VARCHAR(4) CHARACTER SET NONE) RETURNS (" +
      cols + ") AS BEGIN FOR SELECT " + names + " FROM FAKE_ROWS ORDER BY N INTO " + into +
      " DO SUSPEND; END");
  int n = 0;
  for (const TTrialBalanceRow& row : rows) {
    // Of the 32 period columns only KAR01 is filled, the others stay NULL, and BSPL is always 'B'.
    // A row's other amounts are not passed on, so a test can use only the debit of period 1.
    db.exec(
        "INSERT INTO FAKE_ROWS (N, GROUPM1, GROUPM2, USERCODE, KCODE, KNAME, BSPL, TAISHAKU, "
        "HOJCNT, HCODE, HNAME, KAISIZAN, KAR01) VALUES (:N, :G1, :G2, :U, :K, :KN, 'B', :T, "
        ":H, :HC, :HN, :KAI, :KAR01)",
        [&](fb::Query& q) {
          // N numbers the rows as given, and the procedure returns them by N, so the test decides
          // the order in which the engine meets them.
          q.paramByName("N").setInteger(++n);
          q.paramByName("G1").setString(row.GROUPM1);
          q.paramByName("G2").setString(row.GROUPM2);
          q.paramByName("U").setString(row.USERCODE);
          q.paramByName("K").setString(row.KCODE);
          q.paramByName("KN").setString(row.KNAME);
          q.paramByName("T").setInteger(row.TAISHAKU);
          q.paramByName("H").setInteger(row.HOJCNT);
          q.paramByName("HC").setString(row.HCODE);
          q.paramByName("HN").setString(row.HNAME);
          q.paramByName("KAI").setCurrency(row.KAISIZAN);
          q.paramByName("KAR01").setCurrency(row.KAR[1]);
        });
  }
}

// BANK announces three sub-accounts, but only 001 follows before the next account begins. The read
// must not take the row of NEXT for a sub-account, nor fail: BANK ends with two records, the
// second blank, and NEXT is read as an account.
TEST(BalanceFromDatabase, FewerSubAccountRowsThanAnnounced) {
  CompanyDb db;
  db.basicSettings(1);
  const auto acc = accountRow("1130", "1130", "102", "BANK", "bank", 1, 3, 900);
  fakeTrialBalance(db, {acc, subRow(acc, "001", "A", 300, {{1, {5, 0}}}),
                        accountRow("1140", "1140", "103", "NEXT", "next", 1, 0, 70)});
  Engine r(db, TAggregationFacts{false, 1, 0});
  ASSERT_TRUE(r.read());
  const TBALANCE& bank = r.byCode("BANK");
  ASSERT_EQ(bank.HOJCNT, 2);
  EXPECT_EQ(bank.HOJO[0].HCODE, "001");
  // Opening 300 + the debit of 5 in period 1.
  EXPECT_EQ(bank.HOJO[0].ZAN[1], yen(305));
  EXPECT_EQ(bank.HOJO[1].HCODE, "");
  EXPECT_EQ(bank.HOJO[1].HNAME, "");
  EXPECT_EQ(r.byCode("NEXT").KAISIZAN, yen(70));
  EXPECT_EQ(r.written(), (std::vector<std::string>{"BANK", "NEXT"}));
}

// Binary mode leaves the bytes as they are in the file. A file that cannot be opened gives an
// empty text, on which the caller's search then fails.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BalanceFromDatabase, MissingProcedureIsShownAndFailsTheRead) {
  CompanyDb db;
  buildCorporation(db);
  db.exec("DROP PROCEDURE SP_SISANHYO");
  // The environment is shared by the whole process. Its parent folder is pointed at the test's
  // own, where the error file is then looked for, and set back right after the read. The result is
  // kept in ok and checked later, because a failing ASSERT returns from the test and would skip
  // the restore.
  const auto savedParent = environment().parentDir;
  environment().parentDir = db.dir().path();
  Engine r(db, TAggregationFacts{false, 1, 0});
  const bool ok = r.read();
  environment().parentDir = savedParent;
  EXPECT_FALSE(ok);
  EXPECT_FALSE(db.snapshot->active());  // rolled back
  // One failure, one message: it must not be reported a second time further up.
  ASSERT_EQ(r.prompt.shown.size(), 1u);
  EXPECT_EQ(r.prompt.shown[0].icon, PromptIcon::Error);
  EXPECT_TRUE(r.prompt.shown[0].text.startsWith(QStringLiteral("試算表読込")));
  EXPECT_TRUE(r.prompt.shown[0].text.contains(QStringLiteral("SP_SISANHYO")))
      << r.prompt.shown[0].text.toStdString();
  // The error file beside the program folder names the read (log files are UTF-8).
  const std::string txt = readFile(db.dir().path() / "FB_ERROR.TXT");
  EXPECT_NE(txt.find("試算表読込"), std::string::npos);
}

// Breaks off the read at the first fetch and at two later ones, when part of the table is already
// filled. Each time the read must return false, end its transaction and show one message with the
// error's number.
TEST(BalanceFromDatabase, ErrorAtAChosenRowFailsTheRead) {
  CompanyDb db;
  buildCorporation(db);
  for (int failAt : {0, 3, 9}) {
    // A new Engine each time brings empty tables and an empty prompt, but the transactions belong
    // to db and are used again. One left active by a failed read would be carried into the next
    // round.
    Engine r(db, TAggregationFacts{false, 1, 0});
    r.source.onRowFetched = [failAt](int n) {
      if (n == failAt) throw fb::FbError(335544345, -901, "lock conflict on no wait transaction");
    };
    EXPECT_FALSE(r.read()) << failAt;
    EXPECT_FALSE(db.snapshot->active());
    ASSERT_EQ(r.prompt.shown.size(), 1u);
    EXPECT_TRUE(r.prompt.shown[0].text.contains(QStringLiteral("335544345")));
  }
  // The data is intact: a read without the failure succeeds.
  Engine ok(db, TAggregationFacts{false, 1, 0});
  ASSERT_TRUE(ok.read());
  EXPECT_EQ(ok.written().size(), 8u);
}

// ---- medical corporation ----

void buildMedical(CompanyDb& db) {
  db.basicSettings(3, 1);
  // The facilities decide which businesses run: at first only 16 and 4. Sort keys of total lines
  // for other business categories depend on this.
  db.facility("01", 16);
  db.facility("02", 4);
  // Total lines of business 16 (some also of other businesses).
  db.total(2, "1200", sj("流動資産合計"), "", 0, 0, 16 | 1);
  db.total(20, "3180", sj("出資金合計"), "", 0, 0, 16);
  db.total(24, "4200", sj("医業費用・臨時"), "", 0, 0, 16);
  db.total(26, "4500", "c8", "", 0, 0, 16);
  db.total(28, "4600", "c4", "", 0, 0, 16);
  db.total(30, "4700", "c2", "", 0, 0, 16);
  db.total(31, "4750", "c1", "", 0, 0, 16);
  db.total(32, "4790", "l32", "", 0, 0, 16);
  // With MODIFY 1 and two names: the first is for a profit, the second for a loss. The next line
  // has the same group, so a lookup by group alone could not tell them apart.
  db.total(45, "7300", sj("当期純利益"), sj("当期純損失"), 1, 0, 16);
  db.total(46, "7300", sj("他の名称"), sj("他の損失"), 1, 0, 8);  // another business
  db.total(47, "9990", "only business 8", "", 0, 0, 8);
  db.account("CASH", "101", sj("現金"), "1110", "1110", 1, 500);
  db.account("FUND", "311", sj("資本金"), "3110", "3110", 3, 500);
  // A total-line account: class 3 with more debits than credits -> negative balance.
  db.account("NET", "730", sj("当期損益"), "7300", "7300", 3);
  db.account("EXP", "501", sj("給与費"), "5100", "5100", 1);
  db.entry(d(2024, 5, 1), "NET", "", "CASH", "", 80);
}

// Starts without a fund setting, so the read has to add the default row itself. Also checks the
// slots of medical mode, the lines hidden for businesses without a facility, and the choice
// between a total's two names.
TEST(BalanceFromDatabaseMedical, FundSettingDefaultRowAndNames) {
  CompanyDb db(schema::CompanyVariant::Medical);
  buildMedical(db);
  Engine r(db, TAggregationFacts{true, 3, 0});
  EXPECT_EQ(GetBalanceCapacity(true), 700);
  ASSERT_TRUE(r.read(0, 16));
  EXPECT_TRUE(r.prompt.shown.empty());
  EXPECT_EQ(r.bal.size(), 700u);
  EXPECT_EQ(r.bal[61].KCODE, "CASH");  // the first account index
  EXPECT_TRUE(r.bal[60].KCODE.empty());
  EXPECT_EQ(r.byCode("FUND").KNAME, sj("資本金"));  // no fund: the name stays
  // The name in the table was 医業費用・臨時; both halves are replaced in the read.
  EXPECT_EQ(r.bal[24].KNAME, sj("事業費用・特別"));
  EXPECT_TRUE(r.bal[47].KNAME.empty());  // a line of business 8 only is not read

  // The default row of the fund setting was written.
  int rows = 0;
  std::string text;
  {
    // A separate transaction sees the row only if the read has committed it.
    fb::Transaction tr(db.db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT MDTYPE, MDTEXT1 FROM MSD_HOUKOKU WHERE MDGROUP=:G AND MDCODE=:C");
    q.paramByName("G").setString(sj("法人概要"));
    q.paramByName("C").setString(sj("基金"));
    q.execQuery();
    for (; !q.eof(); q.next()) {
      // Counting shows that the default was inserted exactly once.
      ++rows;
      EXPECT_EQ(q.fieldByName("MDTYPE").asString(), sj("文字"));
      text = q.fieldByName("MDTEXT1").asString();
    }
    q.close();
    tr.commit();
  }
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(text, sj("無"));

  // Business categories: only 16 and 4 run. 8, 2 and 1 hidden; 32 then
  // (0 visible 26) + (0 visible 31) - (0 hidden 28) - (1 hidden 30) < 0: hidden too.
  std::map<int, std::string> keyOf;
  // By slot this time, as total lines have no account code to look them up by.
  for (const TQSORT& q : r.sort) keyOf[q.BALNO] = q.SORTKEY;
  EXPECT_EQ(keyOf[26], kEmptySortKey);
  // Facility 02 runs business 4, so this line keeps its key, which for a total line is the group
  // alone.
  EXPECT_EQ(keyOf[28], "4600");
  EXPECT_EQ(keyOf[30], kEmptySortKey);
  EXPECT_EQ(keyOf[31], kEmptySortKey);
  EXPECT_EQ(keyOf[32], kEmptySortKey);
  EXPECT_EQ(keyOf[20], "3180");

  // NET: debit 80 on a credit-side account -> -80, named by the MINUSNAME of line 7300.
  ASSERT_TRUE(r.calc(1, 16, 16));
  EXPECT_EQ(r.byCode("NET").ZANDAKA, yen(-80));
  EXPECT_EQ(r.byCode("NET").KNAME, sj("当期純損失"));
  // Opening 500 less the 80 credited against NET.
  EXPECT_EQ(r.byCode("CASH").ZANDAKA, yen(420));
  // No total line has the group 5100, so the account keeps its own name.
  EXPECT_EQ(r.byCode("EXP").KNAME, sj("給与費"));
  EXPECT_FALSE(db.readCommitted->active());
  EXPECT_TRUE(r.prompt.shown.empty());
}

// The counterpart of the test above: the setting is already there with 有, so capital is shown as
// the fund and moves to other sort keys. More facilities also change which business lines are
// hidden.
TEST(BalanceFromDatabaseMedical, FundFlagRenamesCapital) {
  CompanyDb db(schema::CompanyVariant::Medical);
  buildMedical(db);
  db.exec("INSERT INTO MSD_HOUKOKU (MDGROUP, MDCODE, MDTYPE, MDTEXT1) VALUES (:G, :C, :T, :V)",
          [](fb::Query& q) {
            q.paramByName("G").setString(sj("法人概要"));
            q.paramByName("C").setString(sj("基金"));
            q.paramByName("T").setString(sj("文字"));
            q.paramByName("V").setString(sj("有"));
          });
  // With these two, businesses 16, 8, 4 and 1 have a facility and only 2 has none.
  db.facility("03", 8);
  db.facility("04", 1);
  Engine r(db, TAggregationFacts{true, 3, 0});
  ASSERT_TRUE(r.read(0, 16));
  EXPECT_EQ(r.byCode("FUND").KNAME, sj("基金"));
  EXPECT_EQ(r.bal[20].KNAME, sj("基金合計"));
  std::map<int, std::string> keyOf;
  std::map<std::string, std::string> keyOfCode;
  for (const TQSORT& q : r.sort) {
    keyOf[q.BALNO] = q.SORTKEY;
    // Total lines have no code and overwrite one another under the empty one; only the entry of
    // FUND is used.
    keyOfCode[r.bal[q.BALNO].KCODE] = q.SORTKEY;
  }
  EXPECT_EQ(keyOfCode["FUND"], "3610311 ");
  EXPECT_EQ(keyOf[20], "3680");
  // 8, 4 and 1 run now: only 30 hidden; 32: 1 + 1 - 0 - 1 >= 0 stays.
  EXPECT_EQ(keyOf[26], "4500");
  EXPECT_EQ(keyOf[30], kEmptySortKey);
  EXPECT_EQ(keyOf[31], "4750");
  EXPECT_EQ(keyOf[32], "4790");
}

// A failure in the second step, after a good read: calc must return false, show one message under
// the name of the label read and leave no transaction open.
TEST(BalanceFromDatabaseMedical, LabelReadErrorFailsTheStep) {
  CompanyDb db(schema::CompanyVariant::Medical);
  buildMedical(db);
  Engine r(db, TAggregationFacts{true, 3, 0});
  ASSERT_TRUE(r.read(0, 16));
  // Dropped between the two steps, so that the read has already succeeded and only the lookup of
  // the names in calc meets the change.
  db.exec("ALTER TABLE ACCTOTALNAME DROP MINUSNAME");
  EXPECT_FALSE(r.calc(1, 16, 16));
  ASSERT_EQ(r.prompt.shown.size(), 1u);
  EXPECT_TRUE(r.prompt.shown[0].text.startsWith(QStringLiteral("合計名称読込")));
  EXPECT_FALSE(db.readCommitted->active());
}

}  // namespace
