// Reading rules of the trial balance on hand-made rows (the database suite repeats the main
// ones against real company databases).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "MemoryBalanceSource.h"
#include "aggregation/BalanceEngine.h"
#include "platform/UserPrompt.h"

namespace {

// With the third member 0, the total line of slot 35 gets no sort key; one test below sets it to
// 1.
const TAggregationFacts kCorporation{false, 1, 0};
const TAggregationFacts kMedical{true, 3, 0};

// Lines of closing class 0, the default here, can get a sort key in the reads below; a line of
// class 1 keeps its name but gets no key.
TTotalNameRow line(int arraynum, std::string kgroup, std::string name, int keskubun = 0) {
  return TTotalNameRow{arraynum, std::move(kgroup), std::move(name), keskubun};
}

// Account codes in the order the builder writes them.
std::vector<std::string> writtenOrder(const TBalanceTable& bal, const TSortTable& sort) {
  std::vector<std::string> out;
  // Accounts stand in bal in reading order, so the written order comes from going through sort and
  // following BALNO. Entries without KCODE are group slots or unused ones.
  for (const TQSORT& q : sort) {
    if (!bal[q.BALNO].KCODE.empty()) out.push_back(bal[q.BALNO].KCODE);
  }
  return out;
}

// The sort table points into the balance table by index, so every BALNO must occur exactly once: a
// duplicate would write one entry twice and lose another. The range checks come first because
// BALNO then indexes seen. The function returns void, as the ASSERT macros require, and a failed
// ASSERT leaves this helper but not the calling test.
void expectInvariants(const TBalanceTable& bal, const TSortTable& sort) {
  ASSERT_EQ(bal.size(), sort.size());
  std::vector<int> seen(bal.size(), 0);
  for (const TQSORT& q : sort) {
    ASSERT_GE(q.BALNO, 0);
    ASSERT_LT(q.BALNO, static_cast<int>(bal.size()));
    ++seen[q.BALNO];
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }))
      << "BALNO is no permutation";
  for (const TBALANCE& e : bal) EXPECT_EQ(e.HOJCNT, static_cast<int>(e.HOJO.size()));
}

// Runs one read on tables of the right capacity. The source stays outside, so a test can look at
// its counters afterwards, and the result is kept in ok instead of being asserted, because failing
// reads are tested with it too.
struct Read {
  TBalanceTable bal;
  TSortTable sort;
  ScriptedPrompt prompt;
  bool ok = false;
  Read(const TAggregationFacts& facts, MemoryBalanceSource& src, TTrialBalanceRequest req = {}) {
    ScopedUserPrompt scope(&prompt);
    const int cap = GetBalanceCapacity(facts.medicalMode);
    bal.resize(cap);
    sort.resize(cap);
    ok = ReadTrialBalance(facts, src, bal, sort, req);
  }
};

TEST(ReadTrialBalance, CapacityAndFirstAccountIndexOfBothVariants) {
  EXPECT_EQ(GetBalanceCapacity(false), 500);
  EXPECT_EQ(GetBalanceCapacity(true), 700);
  // Entries 0 to 50, or 0 to 60 in the medical variant, come before the accounts. Checking the
  // entry just before the first account catches a start that is off by one.
  for (const auto& [facts, first] : {std::pair{kCorporation, 51}, std::pair{kMedical, 61}}) {
    MemoryBalanceSource src;
    src.rows = {accountRow("1110", "1110", "100", "K100", "a", 1)};
    Read r(facts, src);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bal[first].KCODE, "K100");
    EXPECT_TRUE(r.bal[first - 1].KCODE.empty());
    EXPECT_EQ(r.bal.size(), static_cast<std::size_t>(GetBalanceCapacity(facts.medicalMode)));
    EXPECT_EQ(src.openedMedical, facts.medicalMode);
  }
}

TEST(ReadTrialBalance, AccountRowFillsRecordAndPeriodArrays) {
  MemoryBalanceSource src;
  // Class 1 (debit side) and class 3 (credit side).
  src.rows = {accountRow("1110", "1110", "101", "K1", sj("現金"), 1, 0, 1000,
                         {{1, {300, 100}}, {4, {0, 50}}, {16, {7, 0}}}),
              accountRow("3110", "3110", "301", "K2", sj("資本金"), 3, 0, 500, {{2, {10, 60}}})};
  TTrialBalanceRequest req;
  req.tax = 1;
  Read r(kCorporation, src, req);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(src.openedTax, 1);
  // The whole read runs in one transaction: begun once, committed once and not rolled back.
  EXPECT_EQ(src.begins, 1);
  EXPECT_EQ(src.commits, 1);
  EXPECT_EQ(src.rollbacks, 0);
  const TBALANCE& a = r.bal[51];
  EXPECT_EQ(a.USERCODE, "101");
  EXPECT_EQ(a.KNAME, sj("現金"));
  EXPECT_EQ(a.GROUPM1, "1110");
  EXPECT_EQ(a.BSPL, "B");
  EXPECT_EQ(a.TAISHAKU, 1);
  EXPECT_EQ(a.KAISIZAN, yen(1000));
  EXPECT_EQ(a.KAISIZAN_SAVE, yen(1000));
  // HENDO[0] holds the opening and HENDO[n] the movement of period n, counted on the side of the
  // class. ZAN[n] adds them up: 1000 + 200 = 1200, unchanged through period 3, then 1150, and 1157
  // after the 7 of period 16.
  EXPECT_EQ(a.HENDO[0], yen(1000));
  EXPECT_EQ(a.HENDO[1], yen(200));
  EXPECT_EQ(a.HENDO[4], yen(-50));
  EXPECT_EQ(a.ZAN[1], yen(1200));
  EXPECT_EQ(a.ZAN[3], yen(1200));
  EXPECT_EQ(a.ZAN[4], yen(1150));
  EXPECT_EQ(a.ZAN[16], yen(1157));
  EXPECT_EQ(a.HOJCNT, 0);
  const TBALANCE& c = r.bal[52];
  EXPECT_EQ(c.HENDO[2], yen(50));  // credit side: 60 - 10
  EXPECT_EQ(c.ZAN[16], yen(550));
  expectInvariants(r.bal, r.sort);
}

TEST(ReadTrialBalance, FirstSubAccountRowWithoutCodeAddsARecord) {
  MemoryBalanceSource src;
  // Two sub-accounts are announced, but the row without a code is not part of that count. The
  // reader has to take three rows, or "002" would be left over and taken for something else.
  const auto acc = accountRow("1130", "1130", "131", "K131", "bank", 1, 2, 900);
  src.rows = {acc, subRow(acc, "", "", 100, {{1, {10, 0}}}), subRow(acc, "001", "A bank", 300),
              subRow(acc, "002", "B bank", 500, {{2, {0, 20}}}),
              accountRow("1140", "1140", "141", "K141", "next", 1)};
  Read r(kCorporation, src);
  ASSERT_TRUE(r.ok);
  const TBALANCE& e = r.bal[51];
  ASSERT_EQ(e.HOJCNT, 3);
  EXPECT_EQ(e.HOJO[0].HCODE, "");
  EXPECT_EQ(e.HOJO[0].ZAN[1], yen(110));
  EXPECT_EQ(e.HOJO[1].HCODE, "001");
  EXPECT_EQ(e.HOJO[1].HNAME, "A bank");
  EXPECT_EQ(e.HOJO[2].HCODE, "002");
  // 500 - 20: the sub-account is counted on the debit side, following class 1 of its account.
  EXPECT_EQ(e.HOJO[2].ZAN[2], yen(480));
  EXPECT_EQ(e.HOJO[2].KAISIZAN_SAVE, yen(500));
  EXPECT_EQ(r.bal[52].KCODE, "K141");
  expectInvariants(r.bal, r.sort);
}

TEST(ReadTrialBalance, FewerSubAccountRowsThanAnnouncedLeaveOneEmptyRecord) {
  MemoryBalanceSource src;
  // Three sub-accounts are announced and one is present. The row of K141 ends the list early, and
  // one empty record stays behind "001", so HOJCNT is 2 and not 3.
  const auto acc = accountRow("1130", "1130", "131", "K131", "bank", 1, 3);
  src.rows = {acc, subRow(acc, "001", "A bank", 300),
              accountRow("1140", "1140", "141", "K141", "next", 1, 0, 70)};
  Read r(kCorporation, src);
  ASSERT_TRUE(r.ok);
  const TBALANCE& e = r.bal[51];
  ASSERT_EQ(e.HOJCNT, 2);
  EXPECT_EQ(e.HOJO[0].HCODE, "001");
  EXPECT_EQ(e.HOJO[0].KAISIZAN, yen(300));
  EXPECT_EQ(e.HOJO[1].HCODE, "");
  EXPECT_EQ(e.HOJO[1].HNAME, "");
  EXPECT_TRUE(e.HOJO[1].KAISIZAN.isZero());
  // The row that did not belong to the account is read as the next account.
  EXPECT_EQ(r.bal[52].KCODE, "K141");
  EXPECT_EQ(r.bal[52].KAISIZAN, yen(70));
  expectInvariants(r.bal, r.sort);
}

TEST(ReadTrialBalance, SubAccountsCutShortByTheEndOfTheRows) {
  MemoryBalanceSource src;
  // Two are announced, and the rows end after the first. Unlike a row of another account, the end
  // leaves no empty record, so HOJCNT is 1.
  const auto acc = accountRow("1130", "1130", "131", "K131", "bank", 1, 2);
  src.rows = {acc, subRow(acc, "001", "A bank", 300)};
  Read r(kCorporation, src);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.bal[51].HOJCNT, 1);
  EXPECT_EQ(r.bal[51].HOJO[0].HCODE, "001");
  expectInvariants(r.bal, r.sort);
}

TEST(ReadTrialBalance, GroupNineThousandNineHundredRowsLeaveNoEntryInGeneralMode) {
  MemoryBalanceSource src;
  src.rows = {accountRow("1110", "1110", "101", "K1", "cash", 1),
              accountRow("9900", "9900", "990", "K990", "memo", 1),
              accountRow("1120", "1120", "102", "K2", "bank", 1)};
  Read r(kCorporation, src);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bal[51].KCODE, "K1");
  // K2 follows K1 directly: the skipped row takes no index, so the accounts have no gap.
  EXPECT_EQ(r.bal[52].KCODE, "K2");
  EXPECT_TRUE(r.bal[53].KCODE.empty());
  EXPECT_EQ(writtenOrder(r.bal, r.sort), (std::vector<std::string>{"K1", "K2"}));
  // The keys are searched as well, because a leftover key without an account would not show up in
  // writtenOrder.
  for (const TQSORT& q : r.sort) EXPECT_EQ(q.SORTKEY.find("9900"), std::string::npos);

  // The medical variant keeps them.
  MemoryBalanceSource med;
  med.rows = src.rows;
  Read m(kMedical, med);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.bal[62].KCODE, "K990");
}

TEST(ReadTrialBalance, SortKeysFromGroupAndFirstFourBytesOfTheUserCode) {
  MemoryBalanceSource src;
  // A cut after four bytes can split a two-byte character. "123" plus this one would keep half of
  // it, so the lead byte gives way to a blank; after "12" both bytes fit.
  const std::string dbcs = sj("売");  // 0x94 0x84
  src.rows = {
      accountRow("1110", "1120", "12345", "K5", "five", 1),       // key 1120 + "1234"
      accountRow("1110", "1120", "123456", "K6", "six", 1),       // key 1120 + "1234" (equal)
      accountRow("1110", "1120", "123" + dbcs, "KD", "dbcs", 1),  // lead byte cut: "123 "
      accountRow("1110", "1120", "12" + dbcs, "KF", "full", 1),   // fits: "12" + both bytes
      accountRow("5300", "5310", "7", "KP", "cost", 4),           // key 5881 + "7   "
      accountRow("1110", "1110", "9", "KA", "first", 1),          // key 1110 + "9   "
  };
  Read r(kCorporation, src);
  ASSERT_TRUE(r.ok);
  // A key is four bytes of group and four of user code, filled up with blanks: "1110" and "9" plus
  // three blanks.
  EXPECT_EQ(r.sort[0].SORTKEY, "11109   ");  // sorted; the entry itself is checked below
  std::map<std::string, std::string> keyOf;
  for (const TQSORT& q : r.sort) {
    if (!r.bal[q.BALNO].KCODE.empty()) keyOf[r.bal[q.BALNO].KCODE] = q.SORTKEY;
  }
  EXPECT_EQ(keyOf["K5"], "11201234");
  EXPECT_EQ(keyOf["K6"], "11201234");
  EXPECT_EQ(keyOf["KD"], "1120123 ");
  EXPECT_EQ(keyOf["KF"], "112012" + dbcs);
  EXPECT_EQ(keyOf["KP"], "58817   ");
  EXPECT_EQ(keyOf["KA"], "11109   ");
  const auto order = writtenOrder(r.bal, r.sort);
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order[0], "KA");
  // The blank in "123 " (0x20) sorts before the "4" of "1234", so KD comes before K5 and K6.
  EXPECT_EQ(order[1], "KD");
  // Equal keys: both accounts are written, next to each other.
  EXPECT_EQ(std::set<std::string>(order.begin() + 2, order.begin() + 4),
            (std::set<std::string>{"K5", "K6"}));
  // This holds for a comparison by unsigned bytes. As signed values 0x94 would be negative and KF
  // would move ahead of the digits.
  EXPECT_EQ(order[4], "KF");  // 0x94 sorts after every digit
  EXPECT_EQ(order[5], "KP");
  expectInvariants(r.bal, r.sort);
}

TEST(ReadTrialBalance, GeneralGroupSlotsFromTotalLines) {
  MemoryBalanceSource src;
  // The first argument is the slot a line belongs to, and 1 to 50 are valid here. Of the bad ones,
  // 0 would touch the entry kept free, 51 the first account, and -3 and 999 lie outside the 500
  // entries.
  src.totalNames = {line(1, "1120", "cash total"),
                    line(2, "1180", "deposits"),
                    line(3, "1280", "receivables", 1),  // other closing class: no key
                    line(29, "5250", "l29"),
                    line(30, "5400", "l30"),
                    line(35, "5880", "cost total"),
                    line(47, "8500", "l47"),
                    line(0, "0000", "bad"),
                    line(51, "9999", "bad"),
                    line(-3, "0001", "bad"),
                    line(999, "9998", "bad")};
  src.rows = {accountRow("1110", "1110", "101", "K1", "cash", 1)};
  Read r(kCorporation, src);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bal[1].GROUPM1, "1120");
  EXPECT_EQ(r.bal[1].GROUPM2, "1120");
  EXPECT_EQ(r.bal[1].KNAME, "cash total");
  EXPECT_EQ(r.bal[1].BSPL, "B");
  EXPECT_TRUE(r.bal[1].KCODE.empty());
  EXPECT_EQ(r.bal[3].KNAME, "receivables");
  // A line of the other closing class fills in the name but not the balance sheet mark, and its
  // key stays empty below.
  EXPECT_EQ(r.bal[3].BSPL, "");
  EXPECT_EQ(r.bal[30].BSPL, "P");
  EXPECT_EQ(r.bal[29].KNAME, "cost total");  // slot 29 shows the label of slot 35
  EXPECT_TRUE(r.bal[47].GROUPM1.empty());
  EXPECT_TRUE(r.bal[47].GROUPM2.empty());
  // Lines outside the slots changed nothing: entry 0 and the first account are intact.
  EXPECT_TRUE(r.bal[0].KNAME.empty());
  EXPECT_EQ(r.bal[51].KCODE, "K1");
  EXPECT_EQ(r.bal[51].GROUPM1, "1110");
  std::map<int, std::string> keyOf;
  // Keyed by BALNO, the map undoes the sorting, so the key of a given slot can be checked
  // directly.
  for (const TQSORT& q : r.sort) keyOf[q.BALNO] = q.SORTKEY;
  EXPECT_EQ(keyOf[1], "1120");
  EXPECT_EQ(keyOf[2], "1180");
  EXPECT_EQ(keyOf[3], kEmptySortKey);
  EXPECT_EQ(keyOf[29], kEmptySortKey);
  // Group 5400 is turned into 5882, just behind the 5881 that accounts of group 5310 get, so this
  // total sorts after them.
  EXPECT_EQ(keyOf[30], "5882");
  EXPECT_EQ(keyOf[35], kEmptySortKey);  // GENKA_USE 0
  EXPECT_EQ(keyOf[47], kEmptySortKey);
  EXPECT_EQ(keyOf[0], kEmptySortKey);
  expectInvariants(r.bal, r.sort);

  MemoryBalanceSource src2;
  src2.totalNames = src.totalNames;
  // With the third member 1, slot 35 keeps its key 5880, which sorts just before the 5881 of those
  // accounts.
  Read withCost(TAggregationFacts{false, 1, 1}, src2);
  ASSERT_TRUE(withCost.ok);
  for (const TQSORT& q : withCost.sort) {
    if (q.BALNO == 35) {
      EXPECT_EQ(q.SORTKEY, "5880");
    }
  }
}

TEST(ReadTrialBalance, MoreAccountsThanTheCapacityAreAllKept) {
  for (const TAggregationFacts& facts : {kCorporation, kMedical}) {
    MemoryBalanceSource src;
    // 650 or 850 accounts. Starting at 51 or 61, the last one lands at entry 700 or 910, so both
    // tables have to grow beyond 500 or 700 during the read.
    const int count = GetBalanceCapacity(facts.medicalMode) + 150;
    for (int n = 0; n < count; ++n) {
      char user[16];
      // Four digits with leading zeros fill the user code part of the key exactly, so the keys are
      // distinct and sort like the numbers. Without the zeros "10" would come before "9".
      std::snprintf(user, sizeof user, "%04d", n);
      auto row = accountRow("1110", "1110", user, "K" + std::to_string(n), "n", 1, 0, n);
      // Accounts 7, 107, 207 and so on get a sub-account. The count must be set before push_back,
      // which stores a copy of the row.
      if (n % 100 == 7) {
        row.HOJCNT = 1;
        src.rows.push_back(row);
        src.rows.push_back(subRow(row, "01", "sub", 1));
      } else {
        src.rows.push_back(row);
      }
    }
    Read r(facts, src);
    ASSERT_TRUE(r.ok);
    const auto order = writtenOrder(r.bal, r.sort);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) EXPECT_EQ(order[n], "K" + std::to_string(n));
    const TBALANCE& last = r.bal[firstAccountIndex(facts.medicalMode) + count - 1];
    EXPECT_EQ(last.KAISIZAN, yen(count - 1));
    // In the general table this is entry 51 + 607 = 658, past the capacity of 500, so it shows
    // that sub-accounts are kept there too.
    EXPECT_EQ(r.bal[firstAccountIndex(facts.medicalMode) + 607].HOJCNT, 1);
    expectInvariants(r.bal, r.sort);
  }
}

TEST(ReadTrialBalance, TablesGivenTooSmallAreBroughtToTheCapacity) {
  MemoryBalanceSource src;
  src.rows = {accountRow("1110", "1110", "101", "K1", "cash", 1)};
  // Three entries and an empty sort table: the read itself must bring both to 500, or writing
  // entry 51 would go past the end.
  TBalanceTable bal(3);
  TSortTable sort;
  ScriptedPrompt prompt;
  ScopedUserPrompt scope(&prompt);
  ASSERT_TRUE(ReadTrialBalance(kCorporation, src, bal, sort, {}));
  EXPECT_EQ(bal.size(), 500u);
  EXPECT_EQ(sort.size(), 500u);
  EXPECT_EQ(bal[51].KCODE, "K1");
}

TEST(ReadTrialBalance, ASecondReadStartsFromEmptyTables) {
  MemoryBalanceSource src;
  const auto acc = accountRow("1110", "1110", "101", "K1", "cash", 1, 1);
  src.rows = {acc, subRow(acc, "01", "s"), accountRow("1120", "1120", "102", "K2", "b", 1)};
  Read r(kCorporation, src);
  ASSERT_TRUE(r.ok);
  MemoryBalanceSource fewer;
  fewer.rows = {accountRow("1110", "1110", "101", "K1", "cash", 1)};
  // The scope inside Read ended with its constructor, so the prompt is installed again for the
  // direct call.
  ScopedUserPrompt scope(&r.prompt);
  ASSERT_TRUE(ReadTrialBalance(kCorporation, fewer, r.bal, r.sort, {}));
  // The first read left a sub-account in entry 51 and K2 in entry 52. Anything not cleared before
  // the second read would show up here.
  EXPECT_EQ(r.bal[51].HOJCNT, 0);
  EXPECT_TRUE(r.bal[52].KCODE.empty());
  EXPECT_EQ(writtenOrder(r.bal, r.sort), std::vector<std::string>{"K1"});
  expectInvariants(r.bal, r.sort);
}

TEST(ReadTrialBalance, ServerErrorDuringTheReadIsShownAndReportedAsFailure) {
  // The read is made to fail at different points, including the very start and after a sub-account
  // was read. The outcome must be the same: one rollback, no commit and one message.
  for (int failAt : {0, 2, 3}) {
    MemoryBalanceSource src;
    const auto acc = accountRow("1110", "1110", "101", "K1", "cash", 1, 1);
    src.rows = {acc, subRow(acc, "01", "s"), accountRow("1120", "1120", "102", "K2", "b", 1),
                accountRow("1130", "1130", "103", "K3", "c", 1)};
    src.failAtRow = failAt;
    Read r(kCorporation, src);
    EXPECT_FALSE(r.ok) << failAt;
    EXPECT_EQ(src.rollbacks, 1);
    EXPECT_EQ(src.commits, 0);
    ASSERT_EQ(r.prompt.shown.size(), 1u);
    EXPECT_EQ(r.prompt.shown[0].icon, PromptIcon::Error);
    EXPECT_TRUE(r.prompt.shown[0].text.startsWith(QStringLiteral("試算表読込")))
        << r.prompt.shown[0].text.toStdString();
    // The server's error number has to reach the user within the message, after the title of the
    // step.
    EXPECT_TRUE(r.prompt.shown[0].text.contains(QStringLiteral("335544345")));
  }
}

// Throws on the first fetch. The flag chooses between the client layer's error with both codes 0
// and TBalanceDataError; the reader must show the same text for both.
class DataErrorSource : public MemoryBalanceSource {
 public:
  bool clientError = false;
  bool fetchTrialBalanceRow(TTrialBalanceRow&) override {
    // The comma becomes a line break, and the text from "//" on is cut, so "internal detail" does
    // not appear in the message.
    const char* msg = "Field 'KAR17' not found,second part//internal detail";
    if (clientError) throw fb::FbError(0, 0, msg);  // the client layer's own error
    throw TBalanceDataError(msg);
  }
};

TEST(ReadTrialBalance, OtherDatabaseErrorIsShownLineByLineAndReportedAsFailure) {
  for (bool clientError : {false, true}) {
    DataErrorSource src;
    src.clientError = clientError;
    Read r(kCorporation, src);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(src.rollbacks, 1);
    ASSERT_EQ(r.prompt.shown.size(), 1u);
    EXPECT_EQ(r.prompt.shown[0].text,
              QStringLiteral("試算表読込\rField 'KAR17' not found\rsecond part\r"));
  }
}

// std::bad_alloc stands for errors that do not come from the database: the read must undo its
// transaction but neither show nor swallow them.
class ThrowingSource : public MemoryBalanceSource {
 public:
  bool fetchTrialBalanceRow(TTrialBalanceRow&) override { throw std::bad_alloc(); }
};

TEST(ReadTrialBalance, OtherExceptionsPassThroughAfterRollback) {
  ThrowingSource src;
  // The tables and the prompt are built here and not through Read, whose constructor would throw
  // and take the prompt to be checked with it.
  TBalanceTable bal(500);
  TSortTable sort(500);
  ScriptedPrompt prompt;
  ScopedUserPrompt scope(&prompt);
  EXPECT_THROW((void)ReadTrialBalance(kCorporation, src, bal, sort, {}), std::bad_alloc);
  EXPECT_EQ(src.rollbacks, 1);
  EXPECT_TRUE(prompt.shown.empty());
}

// ---- medical variant ----

std::vector<TTotalNameRow> medicalLines() {
  // Slots 26, 28, 30 and 31 belong to the facility categories 8, 4, 2 and 1, as their names c8 to
  // c1 say. The last line uses 61, which is the first account index and no slot.
  return {line(1, "1100", "l1"),
          line(18, "3450", "l18"),
          line(20, "3180", "fund line"),
          line(21, "3800", "net"),
          line(22, "3900", "total"),
          line(23, "4180", sj("医業収益（臨時）")),
          line(24, "4200", sj("医業費用・臨時")),
          line(25, "4480", "other"),
          line(26, "4500", "c8"),
          line(28, "4600", "c4"),
          line(30, "4700", "c2"),
          line(31, "4750", "c1"),
          line(32, "4790", "l32"),
          line(39, "6700", "l39"),
          line(61, "9999", "outside")};
}

TEST(ReadTrialBalanceMedical, FundSettingDefaultsToNoneAndKeepsNames) {
  MemoryBalanceSource src;
  src.totalNames = medicalLines();
  src.rows = {accountRow("3110", "3110", "311", "K311", sj("資本金"), 3)};
  Read r(kMedical, src);
  ASSERT_TRUE(r.ok);
  // No fund setting is stored, so the read writes the default and goes on as if there were no
  // fund: names stay, and the keys keep groups 3110 and 3180.
  EXPECT_TRUE(src.fundDefaultInserted);
  EXPECT_EQ(r.bal[61].KNAME, sj("資本金"));
  EXPECT_EQ(r.bal[20].KNAME, "fund line");
  std::map<int, std::string> keyOf;
  for (const TQSORT& q : r.sort) keyOf[q.BALNO] = q.SORTKEY;
  EXPECT_EQ(keyOf[61], "3110311 ");
  EXPECT_EQ(keyOf[20], "3180");
}

TEST(ReadTrialBalanceMedical, FundFlagRenamesCapitalAndMovesItsKeys) {
  MemoryBalanceSource src;
  // With this setting the capital account of group 3110 and the total in slot 20 are renamed, and
  // their keys move up by 500: 3110 to 3610 and 3180 to 3680.
  src.fundSetting = sj("有");
  src.totalNames = medicalLines();
  src.rows = {accountRow("3110", "3110", "311", "K311", sj("資本金"), 3),
              accountRow("3110", "3110", "312", "K312", sj("資本準備金"), 3),
              accountRow("3120", "3120", "321", "K321", sj("資本金"), 3)};
  Read r(kMedical, src);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(src.fundDefaultInserted);
  EXPECT_EQ(r.bal[61].KNAME, sj("基金"));
  EXPECT_EQ(r.bal[62].KNAME, sj("資本準備金"));
  EXPECT_EQ(r.bal[63].KNAME, sj("資本金"));  // not of group 3110
  EXPECT_EQ(r.bal[20].KNAME, sj("基金合計"));
  // The move affects the sort key alone; the copied group code still says 3110.
  EXPECT_EQ(r.bal[61].GROUPM1_COPY, "3110");
  std::map<int, std::string> keyOf;
  for (const TQSORT& q : r.sort) keyOf[q.BALNO] = q.SORTKEY;
  EXPECT_EQ(keyOf[61], "3610311 ");
  EXPECT_EQ(keyOf[63], "3120321 ");
  EXPECT_EQ(keyOf[20], "3680");
}

TEST(ReadTrialBalanceMedical, GroupSlotLabelsAndFixedCodes) {
  MemoryBalanceSource src;
  src.totalNames = medicalLines();
  Read r(kMedical, src);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bal[23].KNAME, sj("医業収益（臨時）"));  // group 4180 keeps its words
  // Two words are replaced, "医業" by "事業" and "臨時" by "特別". Slot 23 has both words too but is
  // exempt through its group 4180.
  EXPECT_EQ(r.bal[24].KNAME, sj("事業費用・特別"));
  // Slots 25, 21 and 22 get fixed labels, whatever name the line brings.
  EXPECT_EQ(r.bal[25].KNAME, sj("その他事業収益合計"));
  EXPECT_EQ(r.bal[21].KNAME, sj("純資産の部合計"));
  EXPECT_EQ(r.bal[22].KNAME, sj("負債純資産の部合計"));
  // Slots 18, 32 and 39 get fixed codes in GROUPM1. The period calculation uses GROUPM1 as the
  // upper bound of a slot, so these codes decide which accounts it collects. GROUPM2 and the sort
  // key stay with the code of the line.
  EXPECT_EQ(r.bal[18].GROUPM1, "3460");
  EXPECT_EQ(r.bal[18].GROUPM1_COPY, "3460");
  EXPECT_EQ(r.bal[18].GROUPM2, "3450");
  EXPECT_EQ(r.bal[32].GROUPM1, "4800");
  EXPECT_EQ(r.bal[39].GROUPM1, "6780");
  EXPECT_EQ(r.bal[39].GROUPM1_COPY, "6700");
  EXPECT_TRUE(r.bal[0].KNAME.empty());  // ARRAYNUM 61 is outside the slots
  EXPECT_TRUE(r.bal[61].KNAME.empty());
  // This differs from the general variant, where the smallest account key came first in the sorted
  // table.
  EXPECT_EQ(r.sort[0].BALNO, 0);  // entry 0 stays first
  std::map<int, std::string> keyOf;
  for (const TQSORT& q : r.sort) keyOf[q.BALNO] = q.SORTKEY;
  EXPECT_EQ(keyOf[1], kEmptySortKey);
  EXPECT_EQ(keyOf[26], "4500");
  EXPECT_EQ(keyOf[32], "4790");
}

TEST(ReadTrialBalanceMedical, CategoryLinesHiddenWhenNoFacilityRunsThem) {
  // facilities maps a category to its number of facilities, and a stored 0 hides the line of that
  // category. A category missing from the map stays visible, as the first case shows.
  struct Case {
    std::map<int, std::int64_t> facilities;
    std::set<int> hidden;
  };
  // Slot 32 is hidden when a sum falls below zero: one for category 8 if visible, plus one for
  // category 1 if visible, minus one each for categories 4 and 2 if hidden.
  const Case cases[] = {
      {{}, {}},
      {{{8, 0}}, {26}},                              // 0 + 1 - 0 - 0 = 1: 32 stays
      {{{8, 0}, {1, 0}}, {26, 31}},                  // 0 + 0 - 0 - 0 = 0: 32 stays
      {{{8, 0}, {1, 0}, {4, 0}}, {26, 31, 28, 32}},  // 0 + 0 - 1 - 0 < 0
      {{{4, 0}, {2, 0}}, {28, 30}},                  // 1 + 1 - 1 - 1 = 0
      {{{8, 0}, {4, 0}, {2, 0}}, {26, 28, 30, 32}},  // 0 + 1 - 1 - 1 < 0
  };
  for (const Case& c : cases) {
    MemoryBalanceSource src;
    src.totalNames = medicalLines();
    src.facilities = c.facilities;
    Read r(kMedical, src);
    ASSERT_TRUE(r.ok);
    std::map<int, std::string> keyOf;
    for (const TQSORT& q : r.sort) keyOf[q.BALNO] = q.SORTKEY;
    for (int slot : {26, 28, 30, 31, 32}) {
      // medicalLines gives these five slots a group, so an empty key here can come from the hiding
      // rule alone.
      EXPECT_EQ(keyOf[slot] == kEmptySortKey, c.hidden.count(slot) == 1) << "slot " << slot;
    }
  }
}

}  // namespace
