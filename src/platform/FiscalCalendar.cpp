/*
 * Turns dates into accounting months and period slots, and rounds amounts to whole units. A date
 * is first moved to the closing date of its accounting month, so that the distance between two
 * dates becomes a plain difference of years and months. That distance, counted from the start of
 * the fiscal year, is then mapped to a period by skipping one number after every third month. The
 * functions share only constants and can be called in any order. Dates outside the supported range
 * end in DateOutOfRange, while month indexes and slots outside theirs give fixed fallback values.
 */
#include "platform/FiscalCalendar.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace fiscal {
namespace {

// Day serials of 0001-01-01 and 9999-12-31.
constexpr std::int32_t kFirstSerial = -693593;
constexpr std::int32_t kLastSerial = 2958465;

void requireInRange(TDate date) {
  if (date.serial() < kFirstSerial || date.serial() > kLastSerial)
    throw DateOutOfRange("date out of range: serial " + std::to_string(date.serial()));
}

// Floor division, so that month arithmetic before year 0 of the count stays right.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 / 12
  // gives 0 and becomes -1, which leaves month index 11 instead of -1 in addMonths.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

TDate makeDate(std::int64_t year, int month, int day) {
  if (year < 1 || year > 9999)
    throw DateOutOfRange("date out of range: year " + std::to_string(year));
  return TDate::fromYmd(static_cast<int>(year), static_cast<unsigned>(month),
                        static_cast<unsigned>(day));
}

}  // namespace

bool isLeapYear(int year) {
  if (year < 1 || year > 9999) return false;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && isLeapYear(year)) return 29;
  return kLengths[month - 1];
}

bool isValidClosingDay(int closingDay) {
  return (closingDay >= 1 && closingDay <= 28) || closingDay == kLastDayOfMonth;
}

TDate addMonths(int n, TDate date) {
  requireInRange(date);
  const int y = date.year();
  const int m = static_cast<int>(date.month());
  const int d = static_cast<int>(date.day());
  // Months are counted from zero in 64 bits, so a large n cannot overflow the sum. January 2023
  // plus 1 is 24277, which splits into year 2023 and index 1, February.
  const std::int64_t t = static_cast<std::int64_t>(y) * 12 + (m - 1) + n;
  const std::int64_t newYear = floorDiv(t, 12);
  const int newMonth = static_cast<int>(t - newYear * 12) + 1;
  // Checked before the year is narrowed to int for daysInMonth.
  if (newYear < 1 || newYear > 9999)
    throw DateOutOfRange("date out of range: year " + std::to_string(newYear));
  const int length = daysInMonth(static_cast<int>(newYear), newMonth);
  return makeDate(newYear, newMonth, std::min(d, length));
}

TDate closingDate(int n, int closingDay, TDate date) {
  if (!isValidClosingDay(closingDay)) return date;
  requireInRange(date);
  const int d = static_cast<int>(date.day());
  // With closing day 20, March 25 is past the closing and moves to April, giving April 20; March
  // 20 stays in March. The value 99 is never below a day, so month-end closing adds no month.
  const TDate moved = addMonths(closingDay < d ? n + 1 : n, date);
  const int y = moved.year();
  const int m = static_cast<int>(moved.month());
  const int day = closingDay == kLastDayOfMonth ? daysInMonth(y, m) : closingDay;
  return makeDate(y, m, day);
}

int monthsBetween(int closingDay, TDate later, TDate earlier) {
  const TDate l = closingDate(0, closingDay, later);
  const TDate e = closingDate(0, closingDay, earlier);
  // An invalid closing day makes closingDate return its input unchecked, so the range is tested
  // here.
  requireInRange(l);
  requireInRange(e);
  return (l.year() - e.year()) * 12 + (static_cast<int>(l.month()) - static_cast<int>(e.month()));
}

int periodOfMonthIndex(int monthIndex) {
  if (monthIndex >= 0 && monthIndex <= 2) return monthIndex + 1;
  if (monthIndex >= 3 && monthIndex <= 5) return monthIndex + 2;
  if (monthIndex >= 6 && monthIndex <= 8) return monthIndex + 3;
  if (monthIndex >= 9 && monthIndex <= 11) return monthIndex + 4;
  return -1;
}

int slotOfFiscalMonth(int fiscalMonth) {
  if (fiscalMonth >= 1 && fiscalMonth <= 3) return fiscalMonth - 1;
  if (fiscalMonth >= 4 && fiscalMonth <= 6) return fiscalMonth;
  if (fiscalMonth >= 7 && fiscalMonth <= 9) return fiscalMonth + 1;
  if (fiscalMonth >= 10 && fiscalMonth <= 12) return fiscalMonth + 2;
  return 0;
}

int fiscalMonthOfSlot(int slot) {
  // Slots 3, 7, 11 and 15 repeat the month before them.
  static constexpr int kMonthOfSlot[16] = {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 12};
  if (slot < 0 || slot >= 16) return 12;
  return kMonthOfSlot[slot];
}

int lastSlotOfMonths(int g) {
  if (g >= 0 && g <= 2) return g + 1;
  if (g >= 3 && g <= 5) return g + 2;
  if (g >= 6 && g <= 8) return g + 3;
  if (g >= 9 && g <= 11) return g + 4;
  return -1;
}

bool endsInShortYearClosing(int endSlot, int lastSlot) {
  return lastSlot != 15 && endSlot == lastSlot;
}

int lastPeriodOfRange(int endSlot, int lastSlot) {
  return endsInShortYearClosing(endSlot, lastSlot) ? 16 : endSlot + 1;
}

// A lastSlot of -1 from lastSlotOfMonths would give 0 and is raised to 1.
int closingPeriod(int lastSlot) { return std::clamp(lastSlot + 1, 1, 16); }

int periodOfDate(int closingDay, int closingFlag, TDate a, TDate b, TDate fiscalYearStart) {
  const int g = std::min(monthsBetween(closingDay, b, fiscalYearStart),
                         monthsBetween(closingDay, a, fiscalYearStart));
  int f = 0;
  if (closingFlag == 1) {
    // Compares the dates themselves, not their months, and comes before the index test, so equal
    // dates give 16 even outside the fiscal year.
    if (a == b) return 16;
    // Only the last month of a quarter is followed by an adjustment period.
    f = (g == 2 || g == 5 || g == 8 || g == 11) ? 1 : 0;
  }
  // Index 5 gives period 7, or 8 with the adjustment added.
  if (g >= 0 && g <= 2) return f + g + 1;
  if (g >= 3 && g <= 5) return f + g + 2;
  if (g >= 6 && g <= 8) return f + g + 3;
  if (g >= 9 && g <= 11) return f + g + 4;
  return -1;
}

Currency roundAmount(int mode, Currency amount) {
  const std::int64_t raw = amount.raw();
  const std::int64_t whole = raw / Currency::kScale;  // toward zero
  const bool hasFraction = raw % Currency::kScale != 0;
  switch (mode) {
    case 0:
      return Currency::fromUnits(whole);
    case 2:
      // The fraction test ignores the sign, so -0.5 truncates to 0 and becomes 1.
      return Currency::fromUnits(hasFraction ? whole + 1 : whole);
    default:
      return Currency::fromUnits(amount.roundedUnits());
  }
}

}  // namespace fiscal
