// Period balances and the aggregation rules on hand-made tables. Expected figures are worked
// out by hand in the comments.
#include <gtest/gtest.h>

#include "MemoryBalanceSource.h"
#include "aggregation/BalanceEngine.h"
#include "platform/UserPrompt.h"

namespace {

// The first member selects the medical variant. The second is 1 for a corporation, whose retained
// earnings account takes the balancing figure, and 2 for an individual, where that account is held
// at zero.
const TAggregationFacts kCorporation{false, 1, 0};
const TAggregationFacts kIndividual{false, 2, 0};
const TAggregationFacts kMedical{true, 3, 0};

// Reads the rows on construction and keeps source, tables and prompt together, so a test can run
// calc several times on one read and then look at the messages shown.
struct Table {
  MemoryBalanceSource src;
  TBalanceTable bal;
  TSortTable sort;
  ScriptedPrompt prompt;
  TAggregationFacts facts;

  // EXPECT_TRUE is used because the ASSERT macros return from the function and cannot stand in a
  // constructor. A failed read is recorded, but the test body still runs.
  explicit Table(TAggregationFacts f, std::vector<TTrialBalanceRow> rows) : facts(f) {
    src.rows = std::move(rows);
    ScopedUserPrompt scope(&prompt);
    bal.resize(GetBalanceCapacity(f.medicalMode));
    sort.resize(bal.size());
    EXPECT_TRUE(ReadTrialBalance(facts, src, bal, sort, {}));
  }
  // The prompt scope of the constructor has ended, so the prompt is installed again for this call.
  // The fixed 0 is the range kind. The engine takes excludeOpening before from and to, unlike this
  // helper.
  bool calc(int from, int to, int excludeOpening = 0, int jigyou = 0) {
    ScopedUserPrompt scope(&prompt);
    return CalcPeriodBalances(facts, src, bal, excludeOpening, 0, from, to, jigyou);
  }
  // Group slots have an empty KCODE, so a search by code finds accounts. The reference points into
  // bal and is lost if bal is resized.
  const TBALANCE& byCode(const std::string& kcode) const {
    for (const TBALANCE& e : bal) {
      if (e.KCODE == kcode) return e;
    }
    throw std::runtime_error("no account " + kcode);
  }
};

// Account A, class 1: opening 1000; p1 300/100, p3 0/50, p4 20/0, p8 100/0, p16 0/5.
// Its sub-account: opening 400; p1 10/0, p3 0/30. Account B, class 2: opening 500; p2 10/60.
std::vector<TTrialBalanceRow> rangeRows() {
  // The second 1 after the name announces one sub-account row, which must directly follow its
  // account in the list below.
  auto a = accountRow("1110", "1110", "101", "A", "cash", 1, 1, 1000,
                      {{1, {300, 100}}, {3, {0, 50}}, {4, {20, 0}}, {8, {100, 0}}, {16, {0, 5}}});
  return {a, subRow(a, "01", "petty", 400, {{1, {10, 0}}, {3, {0, 30}}}),
          accountRow("2110", "2110", "211", "B", "payable", 2, 0, 500, {{2, {10, 60}}})};
}

// Filled by position, so the member order must match the cases: the range, then brought forward,
// debit, credit and balance for A and for its sub-account, then two balances for B.
struct Range {
  int from, to, exclude;
  long long aZen, aKari, aKasi, aZan;
  long long sZen, sKari, sKasi, sZan;
  long long bZen, bZan;
};

TEST(CalcPeriodBalances, RangesOfPeriods) {
  const Range cases[] = {
      // Whole year: ZENZAN = opening, totals over all 16 periods, ZANDAKA = ZAN[16].
      {1, 16, 0, 1000, 420, 155, 1265, 400, 10, 30, 380, 500, 550},
      // From after To: no totals, balance at the end of period 3 (1000 + 200 - 50).
      {4, 3, 0, 1150, 0, 0, 1150, 380, 0, 0, 380, 550, 550},
      // One month: period 3 alone.
      {3, 3, 0, 1200, 0, 50, 1150, 410, 0, 30, 380, 550, 550},
      // From the second quarter to the closing period.
      {5, 16, 0, 1170, 100, 5, 1265, 380, 0, 0, 380, 550, 550},
      // Exclude opening: nothing is brought forward.
      {4, 16, 1, 0, 120, 5, 115, 0, 0, 0, 0, 0, 0},
  };
  // A runs 1000, 1200 (p1), 1150 (p3), 1170 (p4), 1270 (p8), 1265 (p16). ZENZAN is the balance
  // before From, so 5-16 starts at 1170 and ends at 1170 + 100 - 5 = 1265.
  for (const Range& c : cases) {
    Table t(kIndividual, rangeRows());
    ASSERT_TRUE(t.calc(c.from, c.to, c.exclude));
    const TBALANCE& a = t.byCode("A");
    const THOJOUTIWAKE& s = a.HOJO.at(0);
    const TBALANCE& b = t.byCode("B");
    SCOPED_TRACE(testing::Message() << c.from << "-" << c.to << " excl " << c.exclude);
    EXPECT_EQ(a.ZENZAN, yen(c.aZen));
    EXPECT_EQ(a.KARIGOKEI, yen(c.aKari));
    EXPECT_EQ(a.KASIGOKEI, yen(c.aKasi));
    EXPECT_EQ(a.ZANDAKA, yen(c.aZan));
    EXPECT_EQ(s.ZENZAN, yen(c.sZen));
    EXPECT_EQ(s.KARIGOKEI, yen(c.sKari));
    EXPECT_EQ(s.KASIGOKEI, yen(c.sKasi));
    EXPECT_EQ(s.ZANDAKA, yen(c.sZan));
    EXPECT_EQ(b.ZENZAN, yen(c.bZen));
    EXPECT_EQ(b.ZANDAKA, yen(c.bZan));
    // From after To is an accepted way to ask for balances without totals, so 4-3 must stay silent
    // too.
    EXPECT_TRUE(t.prompt.shown.empty());
  }
}

// The 1-16 run leaves a debit total of 420 in A, while 4-3 must give 0. Totals added to old ones
// would differ from the table calculated once.
TEST(CalcPeriodBalances, SecondRunReplacesTheFirstAndKeepsTheReadFigures) {
  Table once(kCorporation, rangeRows());
  ASSERT_TRUE(once.calc(4, 3));
  Table twice(kCorporation, rangeRows());
  ASSERT_TRUE(twice.calc(1, 16));
  ASSERT_TRUE(twice.calc(4, 3));
  // The whole table is compared because group slots sum up accounts and entry 0 takes a
  // corporation's balancing figure when no account does. Both would grow if a run did not start
  // afresh.
  for (std::size_t i = 0; i < once.bal.size(); ++i) {
    const TBALANCE& x = once.bal[i];
    const TBALANCE& y = twice.bal[i];
    EXPECT_EQ(x.ZENZAN, y.ZENZAN) << i;
    EXPECT_EQ(x.KARIGOKEI, y.KARIGOKEI) << i;
    EXPECT_EQ(x.KASIGOKEI, y.KASIGOKEI) << i;
    EXPECT_EQ(x.ZANDAKA, y.ZANDAKA) << i;
    for (std::size_t j = 0; j < x.HOJO.size(); ++j) EXPECT_EQ(x.HOJO[j].ZANDAKA, y.HOJO[j].ZANDAKA);
  }
  const TBALANCE& a = twice.byCode("A");
  // A run computes from KAISIZAN, HENDO and ZAN, so changing them would spoil the next run.
  // HENDO[1] is 300 - 100.
  EXPECT_EQ(a.KAISIZAN, yen(1000));
  EXPECT_EQ(a.ZAN[16], yen(1265));
  EXPECT_EQ(a.HENDO[1], yen(200));
}

TEST(CalcPeriodBalances, PeriodNumberOutsideTheYearIsReportedAndCountsNothing) {
  Table t(kIndividual, rangeRows());
  // The message does not stop the run, so the result is still true. Periods 1 and 2 count: 1000 +
  // 300 - 100 = 1200.
  ASSERT_TRUE(t.calc(0, 2));
  ASSERT_EQ(t.prompt.shown.size(), 1u);
  EXPECT_EQ(t.prompt.shown[0].text, QStringLiteral("期間番号は「1～16」です。 [0-2]"));
  const TBALANCE& a = t.byCode("A");
  EXPECT_EQ(a.ZENZAN, yen(1000));
  EXPECT_EQ(a.KARIGOKEI, yen(300));
  EXPECT_EQ(a.ZANDAKA, yen(1200));
  ASSERT_TRUE(t.calc(1, 40));  // no period beyond 16 exists
  EXPECT_EQ(t.byCode("A").ZANDAKA, yen(1265));
}

TEST(CalcPeriodBalances, RangeKindOtherThanZeroIsAProgrammingError) {
  // Calls the engine directly because calc fixes the range kind at 0. A wrong kind comes as an
  // exception, not as a message with a false result.
  Table t(kIndividual, rangeRows());
  EXPECT_THROW((void)CalcPeriodBalances(t.facts, t.src, t.bal, 0, 1, 1, 16, 0),
               std::invalid_argument);
}

TEST(GeneralGroupSlot, OpenIntervalsTriedInTableOrder) {
  const std::pair<const char*, int> cases[] = {
      {"1000", 0},  {"1001", 1},  {"1119", 1},  {"1120", 0},  {"1121", 2},   {"1385", 5},
      {"1400", 6},  {"2100", 12}, {"3200", 17}, {"3320", 21}, {"3340", 0},   {"3380", 0},
      {"3400", 23}, {"5685", 46}, {"5785", 0},  {"5800", 34}, {"5810", 34},  {"5830", 36},
      {"8350", 45}, {"8400", 0},  {"9900", 0},  {"", 0},      {"56800", 46},
  };
  // Codes are compared as text: "56800" falls in slot 46 like "5685", though as a number it would
  // exceed 9900. Bounds are excluded, so 1119 gives slot 1, 1120 gives 0 (no slot) and 1121 gives
  // slot 2.
  for (const auto& [code, slot] : cases) EXPECT_EQ(GeneralGroupSlot(code), slot) << code;
}

TEST(CalcPeriodBalances, GroupTotalSignsByClass) {
  // Five accounts of slot 6 ("1390" < GROUPM2 < "1580"), each with an opening balance only.
  Table t(kIndividual, {accountRow("1400", "1400", "1", "C1", "c1", 1, 0, 100, {{1, {7, 0}}}),
                        accountRow("1400", "1400", "2", "C2", "c2", 2, 0, 300, {{1, {0, 3}}}),
                        accountRow("1400", "1400", "3", "C3", "c3", 3, 0, 50),
                        accountRow("1400", "1400", "4", "C4", "c4", 4, 0, 20),
                        accountRow("1400", "1400", "5", "C5", "c5", 9, 0, 1000, {{2, {11, 13}}})});
  ASSERT_TRUE(t.calc(1, 16));
  // 107 - 303 + 50 - 20; class 9 adds nothing to the balances but to the debit and credit totals.
  EXPECT_EQ(t.bal[6].ZANDAKA, yen(-166));
  // 100 - 300 + 50 - 20: classes 1 and 3 add, 2 and 4 subtract, and the 1000 of class 9 stays out.
  EXPECT_EQ(t.bal[6].ZENZAN, yen(-170));
  // 7 + 11 here and 3 + 13 below: these totals are plain sums without the sign of the class.
  EXPECT_EQ(t.bal[6].KARIGOKEI, yen(18));
  EXPECT_EQ(t.bal[6].KASIGOKEI, yen(16));
  EXPECT_EQ(t.bal[6].TAISHAKU, 9);         // the last account's class
  EXPECT_EQ(t.bal[9].ZANDAKA, yen(-166));  // section total 6 + 7 + 8
  // Own balances: debit side for 1 and 4, credit side otherwise.
  EXPECT_EQ(t.byCode("C1").ZANDAKA, yen(107));
  // 300 + 3 on the credit side; C5 likewise gives 1000 - 11 + 13 = 1002.
  EXPECT_EQ(t.byCode("C2").ZANDAKA, yen(303));
  EXPECT_EQ(t.byCode("C5").ZANDAKA, yen(1002));
}

// A small corporation:
//   cash (slot 1, class 1): opening 1000, p1 +500 debit       -> 1000 / 1500
//   allowance (slot 6, class 2): opening 300                  -> assets lowered by 300
//   payable (slot 12, class 3): opening 200, p2 100 credit    -> 200 / 300
//   capital (slot 17, class 3): opening 500                   -> 500 / 500
// Balancing figure: brought forward 700 - 700 = 0, end 1200 - 800 = 400.
std::vector<TTrialBalanceRow> corporationRows() {
  return {accountRow("1110", "1110", "101", "CASH", "cash", 1, 0, 1000, {{1, {500, 0}}}),
          accountRow("1400", "1400", "141", "ALLOW", "allowance", 2, 0, 300),
          accountRow("2100", "2100", "211", "PAY", "payable", 3, 0, 200, {{2, {0, 100}}}),
          accountRow("3200", "3200", "311", "CAP", "capital", 3, 0, 500)};
}

TEST(RetainedEarnings, BalancesTheBalanceSheetOfACorporation) {
  auto rows = corporationRows();
  auto re = accountRow("3300", "3340", "331", "RE", "retained", 3, 1, 999, {{1, {3, 7}}});
  rows.push_back(re);
  rows.push_back(subRow(re, "01", "sub", 40, {{2, {0, 5}}}));
  Table t(kCorporation, rows);
  ASSERT_TRUE(t.calc(1, 16));
  // The account's own opening 999 and credit 7 drop out of the result. Its debit 3 stays, and the
  // credit is set so that 0 - 3 + 403 gives 400.
  const TBALANCE& r = t.byCode("RE");
  EXPECT_EQ(r.ZENZAN, yen(0));
  EXPECT_EQ(r.ZANDAKA, yen(400));
  EXPECT_EQ(r.KARIGOKEI, yen(3));
  EXPECT_EQ(r.KASIGOKEI, yen(403));  // ZANDAKA - ZENZAN + KARIGOKEI
  // Its sub-account keeps its own balance: 40 + 5.
  EXPECT_EQ(r.HOJO.at(0).ZANDAKA, yen(45));
  // Code 3340 has no slot of its own (GeneralGroupSlot gives 0), yet slot 21 carries the figure as
  // well.
  EXPECT_EQ(t.bal[21].ZANDAKA, yen(400));
  // The other accounts keep their own figures.
  EXPECT_EQ(t.byCode("CASH").ZANDAKA, yen(1500));
  EXPECT_EQ(t.byCode("ALLOW").ZANDAKA, yen(300));
  EXPECT_EQ(t.byCode("PAY").ZANDAKA, yen(300));
  EXPECT_EQ(t.byCode("CAP").ZANDAKA, yen(500));

  // A class 2 account of slot 6 with 300 more lowers the figure by 300.
  auto more = rows;
  // Index 1 is the allowance row, so this depends on the order in corporationRows. The figure
  // becomes 1500 - 600 - 300 - 500 = 100.
  more[1].KAISIZAN = yen(600);
  Table u(kCorporation, more);
  ASSERT_TRUE(u.calc(1, 16));
  EXPECT_EQ(u.byCode("RE").ZANDAKA, yen(100));

  // Up to period 1 only: end 1500 - 300 - 200 - 500 = 500.
  ASSERT_TRUE(t.calc(1, 1));
  // t still holds the 400 of the 1-16 run; the figure must be worked out anew without it.
  EXPECT_EQ(t.byCode("RE").ZANDAKA, yen(500));
}

TEST(RetainedEarnings, WithoutSuchAccountNoAccountChanges) {
  Table t(kCorporation, corporationRows());
  ASSERT_TRUE(t.calc(1, 16));
  EXPECT_TRUE(t.bal[0].KCODE.empty());
  EXPECT_EQ(t.bal[0].ZANDAKA, yen(400));  // entry 0 takes the figure and is never written
  EXPECT_EQ(t.byCode("CASH").ZANDAKA, yen(1500));
  EXPECT_EQ(t.byCode("ALLOW").ZANDAKA, yen(300));
  EXPECT_EQ(t.byCode("PAY").ZANDAKA, yen(300));
  EXPECT_EQ(t.byCode("CAP").ZANDAKA, yen(500));
}

TEST(RetainedEarnings, OnlyTheLaterOfTwoAccountsGetsTheFigure) {
  auto rows = corporationRows();
  rows.push_back(accountRow("3300", "3340", "331", "RE1", "first", 3, 0, 70, {{3, {1, 2}}}));
  rows.push_back(accountRow("3300", "3340", "332", "RE2", "second", 3, 0, 80));
  Table t(kCorporation, rows);
  ASSERT_TRUE(t.calc(1, 16));
  const TBALANCE& r1 = t.byCode("RE1");
  // The opening 70 is cleared, so the figure counts once. The balance no longer follows from the
  // period totals: it is 0 with debit 1 and credit 2.
  EXPECT_EQ(r1.ZENZAN, yen(0));
  EXPECT_EQ(r1.ZANDAKA, yen(0));
  EXPECT_EQ(r1.KARIGOKEI, yen(1));  // period totals stay
  EXPECT_EQ(r1.KASIGOKEI, yen(2));
  EXPECT_EQ(t.byCode("RE2").ZANDAKA, yen(400));
}

TEST(RetainedEarnings, AnIndividualsAccountStaysZero) {
  auto rows = corporationRows();
  rows.push_back(accountRow("3300", "3340", "331", "RE", "retained", 3, 0, 999, {{1, {0, 7}}}));
  Table t(kIndividual, rows);
  ASSERT_TRUE(t.calc(1, 16));
  // Opening and credit would give 999 + 7 = 1006; the balance is forced to zero while the period
  // total stays.
  EXPECT_EQ(t.byCode("RE").ZENZAN, yen(0));
  EXPECT_EQ(t.byCode("RE").ZANDAKA, yen(0));
  EXPECT_EQ(t.byCode("RE").KASIGOKEI, yen(7));
}

// ---- medical variant ----

TEST(CalcPeriodBalancesMedical, TotalLineNamesBySignOfTheBalance) {
  std::vector<TTrialBalanceRow> rows = {
      accountRow("7300", "7300", "730", "NEG", "old", 3, 0, 0, {{1, {90, 10}}}),    // -80
      accountRow("7300", "7300", "731", "POS", "old", 3, 0, 0, {{1, {10, 90}}}),    // +80
      accountRow("7300", "7300", "732", "ZERO", "old", 3, 0, 0),                    // 0
      accountRow("6950", "6950", "695", "FIX", "old", 3, 0, 0, {{1, {90, 10}}}),    // MODIFY 0
      accountRow("8300", "8300", "830", "NONE", "kept", 3, 0, 0, {{1, {90, 10}}}),  // no line
      accountRow("3340", "3340", "334", "RE", "surplus", 3, 0, 123),                // no reset
  };
  Table t(kMedical, rows);
  // The members are the name for a balance of zero or more, the name for a negative one, and
  // MODIFY. With MODIFY 0 the first name is used even for -80.
  t.src.labels["7300"] = TTotalLabel{sj("当期純利益"), sj("当期純損失"), 1};
  t.src.labels["6950"] = TTotalLabel{sj("医業利益"), sj("医業損失"), 0};
  ASSERT_TRUE(t.calc(1, 16, 0, 16));
  EXPECT_EQ(t.byCode("NEG").KNAME, sj("当期純損失"));
  EXPECT_EQ(t.byCode("POS").KNAME, sj("当期純利益"));
  EXPECT_EQ(t.byCode("ZERO").KNAME, sj("当期純利益"));
  EXPECT_EQ(t.byCode("FIX").KNAME, sj("医業利益"));  // "医業" stays with business 16
  EXPECT_EQ(t.byCode("NONE").KNAME, "kept");
  // The medical variant places no balancing figure: the opening 123 survives and entry 0 stays at
  // zero.
  EXPECT_EQ(t.byCode("RE").ZANDAKA, yen(123));
  EXPECT_EQ(t.bal[0].ZANDAKA, yen(0));
  // The three accounts of 7300 share one read. A read for each of them, plus one for 6950, would
  // already make four.
  EXPECT_EQ(t.src.labelReads, 3);  // one read per total-line code
  EXPECT_TRUE(t.prompt.shown.empty());

  ASSERT_TRUE(t.calc(1, 16, 0, 255));
  EXPECT_EQ(t.byCode("FIX").KNAME, sj("事業利益"));
}

TEST(CalcPeriodBalancesMedical, AccountsStartAfterSixtySlotsAndGroupByFirstLevelCode) {
  Table t(kMedical, {accountRow("1110", "1110", "1", "M1", "m1", 1, 0, 100),
                     accountRow("1150", "1150", "2", "M2", "m2", 2, 0, 30),
                     accountRow("1250", "1250", "3", "M3", "m3", 1, 0, 7)});
  // The source has no total lines, so the bounds are set by hand before calc. Slots 3 and 4 have
  // no code and are passed over, so slot 5 starts at the 1200 of slot 2. M1 and M2 give 100 - 30 =
  // 70.
  t.bal[2].GROUPM1 = "1200";  // first coded slot: 1000 < code < 1200
  t.bal[5].GROUPM1 = "1300";  // then 1200 < code < 1300
  ASSERT_TRUE(t.calc(1, 16, 0, 16));
  EXPECT_EQ(t.byCode("M1").ZANDAKA, yen(100));
  EXPECT_EQ(t.bal[2].ZANDAKA, yen(70));
  EXPECT_EQ(t.bal[5].ZANDAKA, yen(7));
}

TEST(CalcPeriodBalancesMedical, UnknownBusinessSelectorIsReportedAndTreatedAs16) {
  Table t(kMedical, {accountRow("7300", "7300", "730", "NEG", "old", 3, 0, -5)});
  t.src.labels["7300"] = TTotalLabel{"plus", "minus", 1};
  ASSERT_TRUE(t.calc(1, 16, 0, 3));
  ASSERT_EQ(t.prompt.shown.size(), 1u);
  EXPECT_EQ(t.prompt.shown[0].text, QStringLiteral("事業区分の設定が必要です。"));
  EXPECT_EQ(t.byCode("NEG").KNAME, "minus");
}

TEST(CalcPeriodBalancesMedical, LabelReadErrorIsShownAndReportedAsFailure) {
  Table t(kMedical, {accountRow("7300", "7300", "730", "NEG", "old", 3, 0, -5)});
  // Set after construction, so the read succeeds and the failure hits calc alone.
  t.src.failLabels = true;
  EXPECT_FALSE(t.calc(1, 16, 0, 16));
  ASSERT_EQ(t.prompt.shown.size(), 1u);
  EXPECT_TRUE(t.prompt.shown[0].text.startsWith(QStringLiteral("合計名称読込")));
}

}  // namespace
