// The balance checks on small hand-made trial balances, run through the real reading and
// period steps, so that they see the table exactly as the export does.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include "MemoryBalanceSource.h"
#include "checks/BalanceChecks.h"
#include "checks/RunReport.h"
#include "export/UtiwakesyoDataMake.h"
#include "platform/Cp932.h"

namespace {

// Holds the check result by value. of() returns copies, so it may be called on a temporary
// run(...), but row() returns a pointer into result.rows and needs a Checked that is still alive.
struct Checked {
  TBalanceCheckResult result;
  std::vector<TCheckFinding> of(TCheckKind kind) const {
    std::vector<TCheckFinding> out;
    for (const TCheckFinding& f : result.findings)
      if (f.kind == kind) out.push_back(f);
    return out;
  }
  // A null sub asks for the account's own row. A given sub is compared with subCode alone, so the
  // empty string is a search of its own and not the same as null. Null comes back when nothing
  // matches, hence the ASSERT_NE before each use.
  const TBalanceRow* row(const char* code, const char* sub = nullptr) const {
    for (const TBalanceRow& r : result.rows) {
      if (r.accountCode == QLatin1String(code) &&
          (sub == nullptr ? !r.isSub : r.subCode == QString::fromUtf8(sub)))
        return &r;
    }
    return nullptr;
  }
};

// Feeds the rows through the load and then the checks. The slots and the tax choice must be set
// before Load(), and they come from the same ctx that RunBalanceChecks gets, so both steps work on
// one range. A test that leaves ctx out runs with the defaults of TCheckContext.
Checked run(const std::vector<TTrialBalanceRow>& rows, TCheckContext ctx = {},
            TAggregationFacts facts = {}) {
  MemoryBalanceSource source;
  source.rows = rows;
  TZaimuDataLoad load(facts, source);
  load.startSlot = ctx.startSlot;
  load.endSlot = ctx.endSlot;
  load.lastSlot = ctx.lastSlot;
  load.tax = ctx.tax;
  load.Load();
  return Checked{RunBalanceChecks(load, ctx)};
}

// A corporation whose books balance: cash 4,000 (debit) against capital 2,000, retained
// earnings 1,000 and sales 1,000 (credit). The statement's plug sets retained earnings to
// 2,000 (assets 4,000 less capital 2,000), which is not its own balance.
std::vector<TTrialBalanceRow> balancedBooks(long long extraCash = 0) {
  // Cash is the opening 3,000 plus 1,000 debited in period 1, and the zero pair in period 16 adds
  // nothing to it. extraCash raises the debit side alone: 300 makes it 4,300 against an unchanged
  // 4,000.
  return {
      accountRow("1110", "1110", "111", "K111", sj("現金"), 1, 0, 3000 + extraCash,
                 {{1, {1000, 0}}, {16, {0, 0}}}),
      accountRow("3110", "3110", "311", "K311", sj("資本金"), 3, 0, 2000),
      accountRow("3340", "3340", "334", "K334", sj("繰越利益剰余金"), 3, 0, 1000),
      accountRow("4110", "4110", "411", "K411", sj("売上高"), 3, 0, 0, {{1, {0, 1000}}}),
  };
}

TEST(BalanceChecks, BalancedBooksAreSilentAlthoughThePlugDiffersFromTheOwnBalance) {
  const Checked r = run(balancedBooks());
  // Had the check added up the written amounts, the credit side would be 2,000 + 2,000 + 1,000 =
  // 5,000 against 4,000 and a warning would appear.
  EXPECT_EQ(r.result.warningCount(), 0);
  // The file carries the plug, the check looked at the own balance.
  ASSERT_NE(r.row("334"), nullptr);
  EXPECT_EQ(r.row("334")->written, yen(2000));
  EXPECT_EQ(r.result.accountCount, 4);
}

TEST(BalanceChecks, BooksThatDoNotBalanceGiveTheDifference) {
  const Checked r = run(balancedBooks(300));
  const auto f = r.of(TCheckKind::BooksBalance);
  // ASSERT and not EXPECT: the test has to stop here when the finding is missing, because the
  // lines below index into the vector.
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].severity, TCheckSeverity::Warning);
  ASSERT_EQ(f[0].amounts.size(), 3u);
  // The order of the amounts is part of what is tested: debit total, credit total, then the
  // difference, 4,300 - 4,000 = 300.
  EXPECT_EQ(f[0].amounts[0].value, yen(4300));
  EXPECT_EQ(f[0].amounts[1].value, yen(4000));
  EXPECT_EQ(f[0].amounts[2].value, yen(300));
  EXPECT_TRUE(f[0].text.contains(QStringLiteral("差額 300円"))) << f[0].text.toStdString();
}

TEST(BalanceChecks, SubAccountsMustAddUpAndLeaveNoRemainder) {
  // The three accounts stand for three outcomes. 131 adds up (200 + 500 + 300 = 1,000) but 200 of
  // it lies on the row without a code; 132 has 500 + 400 = 900 against 1,000; 334 has 70 against
  // 100 and still must give no finding.
  TTrialBalanceRow ar = accountRow("1310", "1310", "131", "K131", sj("売掛金"), 1, 2, 1000);
  TTrialBalanceRow other = accountRow("1320", "1320", "132", "K132", sj("未収入金"), 1, 2, 1000);
  TTrialBalanceRow re = accountRow("3340", "3340", "334", "K334", sj("繰越利益剰余金"), 3, 1, 100);
  const Checked r = run({
      ar,
      subRow(ar, "", sj("補助なし"), 200),
      subRow(ar, "01", sj("甲社"), 500),
      subRow(ar, "02", sj("乙社"), 300),
      other,
      subRow(other, "01", sj("丙社"), 500),
      subRow(other, "02", sj("丁社"), 400),
      // The retained-earnings account's sub-accounts keep their own balances: never compared.
      re,
      subRow(re, "01", sj("別途"), 70),
  });
  const auto f = r.of(TCheckKind::SubAccounts);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].accountCode, QStringLiteral("131"));
  // The first amount's key tells the two sorts of SubAccounts finding apart: here it is the part
  // booked without a sub-account, while for 132 below the amounts are account balance, sum of the
  // sub-accounts and difference.
  EXPECT_EQ(f[0].amounts[0].key, QStringLiteral("remainder"));
  EXPECT_EQ(f[0].amounts[0].value, yen(200));
  EXPECT_EQ(f[1].accountCode, QStringLiteral("132"));
  EXPECT_EQ(f[1].amounts[0].value, yen(1000));
  EXPECT_EQ(f[1].amounts[1].value, yen(900));
  EXPECT_EQ(f[1].amounts[2].value, yen(100));
  // 3 + 2 + 1: the row with the empty code counts, and so do the sub-accounts of retained
  // earnings, although they are not compared.
  EXPECT_EQ(r.result.subAccountCount, 6);
}

TEST(BalanceChecks, BalanceOnTheWrongSideOfItsClass) {
  // Account 111 ends at 1,000 - 1,500 = -500 on its debit side, and 211 is a credit account with
  // 200 debited. 113 is the ordinary case that must stay silent. The rows do not balance as a set,
  // so the test picks out the Nature findings alone.
  const Checked r = run({
      accountRow("1110", "1110", "111", "K111", sj("現金"), 1, 0, 1000, {{2, {0, 1500}}}),
      accountRow("2110", "2110", "211", "K211", sj("買掛金"), 3, 0, 0, {{3, {200, 0}}}),
      accountRow("1120", "1130", "113", "K113", sj("普通預金"), 1, 0, 700),
      // A deficit on retained earnings is legitimate.
      accountRow("3340", "3340", "334", "K334", sj("繰越利益剰余金"), 3, 0, -900),
  });
  const auto f = r.of(TCheckKind::Nature);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].accountCode, QStringLiteral("111"));
  // The amount keeps its sign, negative for the wrong side, whereas the text names the side in
  // words and gives the figure without a sign.
  EXPECT_EQ(f[0].amounts[0].value, yen(-500));
  EXPECT_TRUE(f[0].text.contains(QStringLiteral("貸方残高 500円"))) << f[0].text.toStdString();
  EXPECT_EQ(f[1].accountCode, QStringLiteral("211"));
  EXPECT_TRUE(f[1].text.contains(QStringLiteral("借方残高 200円"))) << f[1].text.toStdString();
}

TEST(BalanceChecks, CharactersOutsideJisX0208) {
  struct Case {
    const char* text;
    // Each expected pair is the character and its position, counted from 1 in characters and not
    // in bytes: ① is the fifth character of its name. A half-width voiced mark is a character of
    // its own, so ｶﾌﾞ gives three entries.
    std::vector<std::pair<const char*, int>> expected;
  } cases[] = {
      {"株式会社①商事", {{"①", 5}}},
      {"髙橋商店", {{"髙", 1}}},                    // IBM extension
      {"ｶﾌﾞ商事", {{"ｶ", 1}, {"ﾌ", 2}, {"ﾞ", 3}}},  // half-width katakana
      {"≒∵～ー―－＆", {}},                          // JIS forms, also of NEC's duplicates
      {"Ａ&B<>\"'", {}},
  };
  for (const Case& c : cases) {
    const auto got = CharactersOutsideJisX0208(QString::fromUtf8(c.text));
    // Equal sizes are what make the index i valid for both lists in the loop below.
    ASSERT_EQ(got.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].character, QString::fromUtf8(c.expected[i].first)) << c.text;
      EXPECT_EQ(got[i].position, c.expected[i].second) << c.text;
    }
  }
}

TEST(BalanceChecks, NamesAreCheckedAsWritten) {
  // Three names are wrong, one at each level: company, account and sub-account. The findings come
  // in that order, and the company's is the one read without an account code.
  TTrialBalanceRow ar = accountRow("1310", "1310", "131", "K131", sj("売掛金"), 1, 1, 0);
  TCheckContext ctx;
  ctx.companyName = QStringLiteral("㈱テスト");
  // NEC row 13 bytes (0x8790, "≒") are written as the JIS symbol and pass; 0x8754 (Ⅰ) stays.
  const std::string necName = sj("　髙島屋") + std::string("\x87\x90", 2);
  const Checked r = run({accountRow("1110", "1110", "111", "K111", necName, 1), ar,
                         subRow(ar, "01", std::string("\x87\x54", 2) + sj("号"))},
                        ctx);
  const auto f = r.of(TCheckKind::Characters);
  // A fourth finding would mean that the 0x8790 at the end of the account name was tested as read
  // and not as written.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_TRUE(f[0].text.contains(QStringLiteral("1文字目「㈱」"))) << f[0].text.toStdString();
  EXPECT_EQ(f[1].accountCode, QStringLiteral("111"));
  // Position counted in the trimmed name, as written.
  EXPECT_TRUE(f[1].text.contains(QStringLiteral("1文字目「髙」"))) << f[1].text.toStdString();
  EXPECT_EQ(f[2].subCode, QStringLiteral("01"));
  EXPECT_TRUE(f[2].text.contains(QStringLiteral("「Ⅰ」"))) << f[2].text.toStdString();
}

TEST(BalanceChecks, PeriodNotes) {
  // A period number is its slot plus one, so an entry in period 16 belongs to slot 15. The
  // expected texts place slot 6 in September, slot 11 in the December adjustment and slot 14 in
  // March, for a year that starts in April 2024.
  struct Case {
    int endSlot, lastSlot;
    int closingPeriod;     // where the closing entry is booked; 0: none
    const char* expected;  // nullptr: silent
  } cases[] = {
      // Slots 14 and 15 are both March: the words tell them apart.
      {14, 15, 16, "集計が2025年3月で終わり、2025年3月の決算期間の前のため"},
      {11, 15, 16, "集計が2024年12月の調整期間で終わり、2025年3月の決算期間の前"},
      {15, 15, 0, "決算期間に仕訳が1件もありません"},
      {15, 15, 16, nullptr},
      // A six-month year: its closing slot is 7 (period 8), and the range reaches 16 too.
      {7, 7, 8, nullptr},
      {7, 7, 16, nullptr},
      {7, 7, 0, "決算期間に仕訳が1件もありません"},
      {6, 7, 8, "集計が2024年9月で終わり、2024年9月の決算期間の前"},
  };
  for (const Case& c : cases) {
    TCheckContext ctx;
    ctx.endSlot = c.endSlot;
    ctx.lastSlot = c.lastSlot;
    ctx.fiscalYearStart = TDate::fromYmd(2024, 4, 1);
    std::map<int, std::pair<long long, long long>> cash{{1, {100, 0}}};
    std::map<int, std::pair<long long, long long>> sales{{1, {0, 100}}};
    // With 0 the maps get no key for a closing period at all, which stands for a period without
    // entries. Otherwise 40 moves on both accounts, so that cash and sales stay equal at 100 - 40
    // = 60.
    if (c.closingPeriod != 0) {
      cash[c.closingPeriod] = {0, 40};
      sales[c.closingPeriod] = {40, 0};
    }
    const Checked r = run({accountRow("1110", "1110", "111", "K111", sj("現金"), 1, 0, 0, cash),
                           accountRow("4110", "4110", "411", "K411", sj("売上高"), 3, 0, 0, sales)},
                          ctx);
    const auto f = r.of(TCheckKind::Period);
    if (c.expected == nullptr) {
      EXPECT_TRUE(f.empty()) << c.endSlot << "/" << c.lastSlot << "/" << c.closingPeriod;
      continue;
    }
    // Exactly one note, also when the range stops before the closing period: the missing closing
    // entries are not reported on top of that. A failed ASSERT ends the whole test, so the cases
    // after it are not run.
    ASSERT_EQ(f.size(), 1u) << c.endSlot << "/" << c.closingPeriod;
    EXPECT_EQ(f[0].severity, TCheckSeverity::Note);
    EXPECT_TRUE(f[0].text.contains(QString::fromUtf8(c.expected))) << f[0].text.toStdString();
  }
}

TEST(BalanceChecks, TaxBasisNoteOnlyWhenTheChoiceDiffers) {
  // 1 is the tax-exclusive choice and 0 the tax-inclusive one, as the expected text shows. The
  // second run changes nothing but dataSetTax, so the silence comes from the two values being
  // equal.
  TCheckContext ctx;
  ctx.tax = 1;
  ctx.dataSetTax = 0;
  auto f = run(balancedBooks(), ctx).of(TCheckKind::TaxBasis);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].severity, TCheckSeverity::Note);
  EXPECT_EQ(f[0].text,
            QStringLiteral("消費税計算区分（税抜き）がデータの設定（税込み）と異なります。"));
  ctx.dataSetTax = 1;
  EXPECT_TRUE(run(balancedBooks(), ctx).of(TCheckKind::TaxBasis).empty());
}

TEST(BalanceChecks, RowsCarryTheWrittenSign) {
  // Class 2 is the one whose written amount is negated: 1,500 becomes -1,500, on the sub-account's
  // row too. Class 3 keeps its sign, as the 2,000 written for account 334 in the first test shows.
  TTrialBalanceRow ap = accountRow("2110", "2110", "211", "K211", sj("買掛金"), 2, 1, 1500);
  const Checked r = run({ap, subRow(ap, "01", sj("甲社"), 1500)});
  ASSERT_NE(r.row("211"), nullptr);
  EXPECT_EQ(r.row("211")->written, yen(-1500));
  ASSERT_NE(r.row("211", "01"), nullptr);
  EXPECT_EQ(r.row("211", "01")->written, yen(-1500));
}

TEST(BalanceChecks, FormatYen) {
  EXPECT_EQ(FormatYen(yen(0)), QStringLiteral("0"));
  EXPECT_EQ(FormatYen(yen(999)), QStringLiteral("999"));
  EXPECT_EQ(FormatYen(yen(1000)), QStringLiteral("1,000"));
  EXPECT_EQ(FormatYen(yen(-1234567)), QStringLiteral("-1,234,567"));
  // The raw value counts ten-thousandths of a yen, so the smallest one is
  // -922,337,203,685,477.5808 and rounds to ...478. It has no positive counterpart in 64 bits, so
  // a formatter that simply negates it would overflow.
  EXPECT_EQ(FormatYen(Currency::fromRaw(INT64_MIN)), QStringLiteral("-922,337,203,685,478"));
}

}  // namespace

// ---- the preview's table model ----

#include <QAbstractItemModelTester>
#include <QSortFilterProxyModel>

#include "checks/BalanceRowModel.h"

namespace {

TEST(BalanceRowModel, DisplayAlignmentSortingAndFindingRows) {
  TTrialBalanceRow ar = accountRow("1310", "1310", "131", "K131", sj("売掛金"), 1, 2, 1000);
  TTrialBalanceRow ap = accountRow("2110", "2110", "211", "K211", sj("買掛金"), 2, 0, 2500000);
  // The model keeps the order of the result's rows: 0 is account 131, 1 its row without a code, 2
  // and 3 the sub-accounts 01 and 02, and 4 account 211. The row numbers below rely on this.
  const Checked c = run({ar, subRow(ar, "", sj("補助なし"), 200), subRow(ar, "01", sj("甲社"), 500),
                         subRow(ar, "02", sj("乙社"), 300), ap});
  TBalanceRowModel model(c.result.rows);
  // Checks the model against Qt's rules for item models and aborts on a breach. Like the proxy
  // below it is declared after the model, so it is destroyed before it.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(model.rowCount(), 5);
  const QModelIndex apAmount = model.index(4, TBalanceRowModel::Balance);
  EXPECT_EQ(model.data(apAmount, Qt::DisplayRole).toString(), QStringLiteral("-2,500,000"));
  EXPECT_EQ(model.data(apAmount, Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
  // Sorted by amount as numbers, not as text ("-2,500,000" < "1,000" < ...).
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setSortRole(TBalanceRowModel::SortRole);
  proxy.sort(TBalanceRowModel::Balance, Qt::AscendingOrder);
  // The sorting goes by SortRole but the texts are read back in the display role. Sorted as text,
  // "1,000" would come before "200".
  QStringList order;
  for (int r = 0; r < proxy.rowCount(); ++r)
    order << proxy.index(r, TBalanceRowModel::Balance).data().toString();
  EXPECT_EQ(order, (QStringList{"-2,500,000", "200", "300", "500", "1,000"}));
  // Each finding finds its row: the remainder finding the remainder row (empty code).
  for (const TCheckFinding& f : c.result.findings) {
    if (f.kind != TCheckKind::SubAccounts) continue;
    const int row = model.rowOf(f);
    ASSERT_GE(row, 0);
    // The account's own row lies above the remainder row, and an empty code does not tell the two
    // apart, so isSub has to be checked as well.
    EXPECT_TRUE(model.row(row).isSub);
    EXPECT_EQ(model.row(row).subCode, QString());
  }
  EXPECT_EQ(model.rowOf(QStringLiteral("131"), true, QStringLiteral("02")), 3);
  // Without the further arguments rowOf() looks for the account's own row.
  EXPECT_EQ(model.rowOf(QStringLiteral("211")), 4);
}

}  // namespace

// Report times are local times with their offset from UTC: a time without it cannot be
// placed once the report leaves the machine.
TEST(RunReport, TimesCarryTheirOffsetFromUtc) {
  TRunReport report;
  // A fixed zone makes the expected text independent of the machine's own: Tokyo is nine hours
  // ahead of UTC all year.
  report.started = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone("Asia/Tokyo"));
  report.finished = QDateTime::currentDateTime();
  TRunRecord record;
  record.started = report.started;
  record.finished = report.finished;
  report.records.push_back(record);
  const QJsonObject root = QJsonDocument::fromJson(RunReportJson(report)).object();
  EXPECT_EQ(root.value(QStringLiteral("started")).toString(),
            QStringLiteral("2026-01-02T03:04:05.000+09:00"));
  // The finish time is the machine's current local time, so only its form can be tested:
  // milliseconds and then Z or a signed offset, which must end the text.
  const QRegularExpression withOffset(
      QStringLiteral("T\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"));
  EXPECT_TRUE(withOffset.match(root.value(QStringLiteral("finished")).toString()).hasMatch())
      << root.value(QStringLiteral("finished")).toString().toStdString();
  // The times of each data set are written separately from those of the whole run and must carry
  // the offset too.
  const QJsonObject first = root.value(QStringLiteral("dataSets")).toArray().first().toObject();
  EXPECT_EQ(first.value(QStringLiteral("started")).toString(),
            QStringLiteral("2026-01-02T03:04:05.000+09:00"));
}
