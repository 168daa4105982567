#include "platform/FiscalCalendar.h"

#include <gtest/gtest.h>
#include <limits>

using namespace fiscal;

namespace {
TDate D(int y, unsigned m, unsigned d) { return TDate::fromYmd(y, m, d); }
Currency amount(std::int64_t raw) { return Currency::fromRaw(raw); }
// Slots and months: the three quarters of adjustment slots and the closing slot, and a
// shortened year whose range ends in its closing slot reaching period 16.
TEST(FiscalCalendar, SlotsMonthsAndTheClosingRule) {
  const int months[16] = {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 12};
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(fiscalMonthOfSlot(slot), months[slot]) << slot;
  EXPECT_EQ(fiscalMonthOfSlot(-1), 12);
  EXPECT_EQ(fiscalMonthOfSlot(16), 12);
  const std::vector<std::pair<int, int>> lastSlots = {
      {0, 1}, {2, 3}, {3, 5}, {5, 7}, {6, 9}, {8, 11}, {9, 13}, {11, 15}, {12, -1}, {-1, -1}};
  for (const auto& [g, last] : lastSlots) EXPECT_EQ(lastSlotOfMonths(g), last) << g;
  // A twelve-month year: the range ends where it ends; its closing entries lie in period 16.
  EXPECT_EQ(lastPeriodOfRange(15, 15), 16);
  EXPECT_EQ(lastPeriodOfRange(14, 15), 15);
  EXPECT_EQ(closingPeriod(15), 16);
  // Six months: the closing slot is 7, and a range ending there reaches period 16 as well.
  EXPECT_TRUE(endsInShortYearClosing(7, 7));
  EXPECT_EQ(lastPeriodOfRange(7, 7), 16);
  EXPECT_EQ(lastPeriodOfRange(6, 7), 7);
  EXPECT_EQ(closingPeriod(7), 8);
  EXPECT_FALSE(endsInShortYearClosing(15, 15));
}

}  // namespace

TEST(FiscalCalendar, AddMonthsKeepsOrClampsTheDay) {
  struct Case {
    int n;
    TDate from, expected;
  } cases[] = {
      {1, D(2024, 1, 31), D(2024, 2, 29)},   {1, D(2023, 1, 31), D(2023, 2, 28)},
      {-12, D(2024, 2, 29), D(2023, 2, 28)}, {1, D(2024, 3, 31), D(2024, 4, 30)},
      {11, D(2024, 1, 15), D(2024, 12, 15)}, {12, D(2024, 1, 15), D(2025, 1, 15)},
      {-1, D(2024, 1, 15), D(2023, 12, 15)}, {-13, D(2024, 1, 31), D(2022, 12, 31)},
      {0, D(2024, 5, 17), D(2024, 5, 17)},   {48, D(1896, 2, 29), D(1900, 2, 28)},
      {1, D(2000, 1, 30), D(2000, 2, 29)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(addMonths(c.n, c.from), c.expected) << c.n << " from " << c.from.serial();
}

TEST(FiscalCalendar, AddMonthsOutsideTheYearRangeIsAnErrorNotAWrappedDate) {
  EXPECT_THROW(addMonths(1, D(9999, 12, 1)), DateOutOfRange);
  EXPECT_THROW(addMonths(-1, D(1, 1, 1)), DateOutOfRange);
  EXPECT_THROW(addMonths(std::numeric_limits<int>::max(), D(2024, 1, 1)), DateOutOfRange);
  EXPECT_THROW(addMonths(std::numeric_limits<int>::min(), D(2024, 1, 1)), DateOutOfRange);
  EXPECT_THROW(addMonths(1, TDate::fromSerial(std::numeric_limits<std::int32_t>::max())),
               DateOutOfRange);
}

TEST(FiscalCalendar, ClosingDateEndsTheAccountingMonthOnTheClosingDay) {
  struct Case {
    int n, c;
    TDate date, expected;
  } cases[] = {
      {0, 20, D(2024, 3, 21), D(2024, 4, 20)},  {0, 20, D(2024, 3, 20), D(2024, 3, 20)},
      {0, 99, D(2024, 2, 10), D(2024, 2, 29)},  {0, 99, D(2023, 2, 10), D(2023, 2, 28)},
      {0, 30, D(2024, 3, 21), D(2024, 3, 21)},  {0, 0, D(2024, 3, 21), D(2024, 3, 21)},
      {0, -5, D(2024, 3, 21), D(2024, 3, 21)},  {3, 30, D(2024, 3, 21), D(2024, 3, 21)},
      {1, 20, D(2024, 3, 21), D(2024, 5, 20)},  {-1, 20, D(2024, 3, 21), D(2024, 3, 20)},
      {11, 99, D(2024, 4, 1), D(2025, 3, 31)},  {0, 28, D(2024, 12, 29), D(2025, 1, 28)},
      {0, 1, D(2024, 1, 1), D(2024, 1, 1)},     {0, 1, D(2024, 1, 2), D(2024, 2, 1)},
      {-1, 99, D(2024, 3, 31), D(2024, 2, 29)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(closingDate(c.n, c.c, c.date), c.expected)
        << "n=" << c.n << " c=" << c.c << " date=" << c.date.serial();
}

TEST(FiscalCalendar, MonthsBetweenCountsAccountingMonths) {
  struct Case {
    int c;
    TDate later, earlier;
    int expected;
  } cases[] = {
      {99, D(2025, 3, 31), D(2024, 4, 1), 11},  {99, D(2024, 4, 1), D(2025, 3, 31), -11},
      {99, D(2024, 4, 30), D(2024, 4, 1), 0},   {20, D(2024, 4, 21), D(2024, 4, 20), 1},
      {20, D(2025, 4, 20), D(2024, 4, 21), 11}, {30, D(2024, 5, 31), D(2024, 4, 1), 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(monthsBetween(c.c, c.later, c.earlier), c.expected)
        << c.c << " " << c.later.serial() << " " << c.earlier.serial();
}

TEST(FiscalCalendar, SlotOfMonthIndexAndOfFiscalMonth) {
  const int periods[12] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15};
  const int slots[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(periodOfMonthIndex(i), periods[i]) << i;
    EXPECT_EQ(slotOfFiscalMonth(i + 1), slots[i]) << i + 1;
    // The two agree: period number = slot + 1.
    EXPECT_EQ(periodOfMonthIndex(i), slotOfFiscalMonth(i + 1) + 1);
  }
  for (int bad : {-1, 12, 100}) EXPECT_EQ(periodOfMonthIndex(bad), -1) << bad;
  for (int bad : {0, 13, -3}) EXPECT_EQ(slotOfFiscalMonth(bad), 0) << bad;
}

TEST(FiscalCalendar, PeriodOfDate) {
  const TDate start = D(2024, 4, 1);
  struct Case {
    int c, flag;
    TDate a, b, start;
    int expected;
  } cases[] = {
      // The closing slot of a twelve-month year.
      {99, 0, D(2025, 3, 31), D(2025, 3, 31), start, 15},
      // A six-month year ending 2024-09-30.
      {99, 0, D(2024, 9, 30), D(2024, 9, 30), start, 7},
      {99, 0, D(2024, 4, 15), D(2024, 6, 1), start, 1},
      {99, 0, D(2024, 7, 1), D(2024, 6, 30), start, 3},
      {99, 0, D(2024, 7, 1), D(2024, 7, 31), start, 5},
      {99, 0, D(2024, 3, 31), D(2024, 3, 31), start, -1},
      {99, 0, D(2025, 4, 1), D(2025, 4, 1), start, -1},
      // Flag 1: a = b is the year-end closing period.
      {99, 1, D(2024, 6, 30), D(2024, 6, 30), start, 16},
      // Flag 1 on the last month of a quarter: the adjustment period after it.
      {99, 1, D(2024, 6, 1), D(2024, 6, 30), start, 4},
      // ... also in the last month, where the adjustment period is the closing slot.
      {99, 1, D(2025, 3, 1), D(2025, 3, 31), start, 16},
      // Flag 1 elsewhere falls back to the month's own period.
      {99, 1, D(2024, 5, 1), D(2024, 5, 31), start, 2},
      {20, 0, D(2024, 4, 21), D(2024, 4, 21), D(2024, 3, 21), 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(periodOfDate(c.c, c.flag, c.a, c.b, c.start), c.expected)
        << "flag " << c.flag << " a " << c.a.serial() << " b " << c.b.serial();
}

TEST(FiscalCalendar, RoundAmountOnTheExactValue) {
  struct Case {
    int mode;
    std::int64_t raw, expectedUnits;
  } cases[] = {
      {1, -25000, -3},
      {1, 25000, 3},
      {1, 24999, 2},
      {1, -24999, -2},
      {1, 0, 0},
      {2, 20001, 3},
      {2, 20000, 2},
      {2, -25000, -1},
      {2, -20000, -2},
      {2, 1, 1},
      {0, -27000, -2},
      {0, 27000, 2},
      {0, 9999, 0},
      {0, -9999, 0},
      // Any mode other than 0 and 2 rounds half away from zero.
      {7, 15000, 2},
      {-1, -15000, -2},
      // Large amounts stay exact (a double would lose the last digit).
      {0, std::numeric_limits<std::int64_t>::max(), 922337203685477LL},
      {2, std::numeric_limits<std::int64_t>::min() + 1, -922337203685476LL},
  };
  for (const auto& c : cases) {
    const Currency r = roundAmount(c.mode, amount(c.raw));
    EXPECT_EQ(r, Currency::fromUnits(c.expectedUnits)) << "mode " << c.mode << " raw " << c.raw;
  }
  EXPECT_THROW(roundAmount(1, amount(std::numeric_limits<std::int64_t>::max())), CurrencyOverflow);
}
