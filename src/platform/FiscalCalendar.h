#pragma once
// The accounting calendar of a company data set: twelve accounting months that end on a
// closing day, and sixteen period slots (months 1-3, adjustment, 4-6, adjustment, 7-9,
// adjustment, 10-12, closing). Pure functions without state; every layer that turns a date
// into an accounting month or a slot goes through them, so they must agree everywhere.
#include "platform/Currency.h"
#include "platform/Date.h"

#include <stdexcept>

namespace fiscal {

// Closing day 1-28, or this value for "the last day of the month".
inline constexpr int kLastDayOfMonth = 99;

// A date whose year leaves 1..9999 (the range the product's dates can hold) cannot be
// produced; the calendar functions raise this instead of wrapping around.
class DateOutOfRange : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

bool isLeapYear(int year);
// Length of month 1-12 of the year (February 29 in Gregorian leap years).
int daysInMonth(int year, int month);
// True for 1-28 and 99.
bool isValidClosingDay(int closingDay);

// The date n calendar months later (n may be negative); the day is kept, or clamped to the
// length of the new month (Jan 31 + 1 month = Feb 28/29).
TDate addMonths(int n, TDate date);

// The last day of the accounting month that contains the date, moved n accounting months.
// An accounting month ends on the closing day of the same calendar month when the date's
// day is not past it, otherwise on that day of the next month. A closing day that is
// neither 1-28 nor 99 returns the date unchanged.
TDate closingDate(int n, int closingDay, TDate date);

// Whole accounting months from the earlier to the later date; negative when "later" is in
// fact earlier.
int monthsBetween(int closingDay, TDate later, TDate earlier);

// 1-based period number (slot + 1) of month index 0-11; -1 for any other index.
int periodOfMonthIndex(int monthIndex);

// 0-based slot of fiscal month 1-12; 0 for any other value.
int slotOfFiscalMonth(int fiscalMonth);

// The fiscal month 1-12 of slot 0-15: an adjustment slot belongs to the month before it, the
// closing slot to month 12; 12 for any other value.
int fiscalMonthOfSlot(int slot);

// The last slot of a year whose end lies monthsInYear accounting months after its start
// (0-11): the slot after the year's last month, the adjustment or closing slot that follows
// its last quarter's month. -1 for a year that does not fit in twelve months.
int lastSlotOfMonths(int monthsInYear);

// A range of slots that ends in the last slot of a shortened year (lastSlot below 15) ends in
// that year's closing slot: it reaches the year-end closing period 16 as well, and the last
// month it shows is the one before that slot.
bool endsInShortYearClosing(int endSlot, int lastSlot);

// The 1-based period number of the last period a range ending at endSlot reaches.
int lastPeriodOfRange(int endSlot, int lastSlot);

// The 1-based period number that holds a year's closing entries (the slot after lastSlot,
// within 1-16); period 16 holds them as well for a shortened year.
int closingPeriod(int lastSlot);

// Period of the months of dates a and b counted from the fiscal year start (the earlier of
// the two decides). With closingFlag 0 the 1-based period number of that month, which is
// also the 0-based slot of the period after it. With closingFlag 1 the adjustment period
// after the month when it ends a quarter, and 16 (the year-end closing period) when a and b
// are the same date. -1 when the month lies outside the twelve months of the year.
int periodOfDate(int closingDay, int closingFlag, TDate a, TDate b, TDate fiscalYearStart);

// Rounds an amount to whole units. Mode 0: toward zero. Mode 2: toward zero, then one more
// unit when there was a fraction; the extra unit is added for negative values too, so -2.5
// gives -1, as the accounting product computes it. Any other mode: half away from zero.
// Exact on the scaled integer; CurrencyOverflow when the result leaves the range.
Currency roundAmount(int mode, Currency amount);

}  // namespace fiscal
