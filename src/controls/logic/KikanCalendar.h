#pragma once
// The few calendar rules the period selector needs to caption its cells: the closing date
// of an accounting month and the slot of a date. The controls sit beside the database layer,
// not on it, so they carry their own copy of these small pure functions; they follow the
// same rules as the fiscal calendar of the data layer (closing day 1-28 or 99 = month end).
#include "platform/Date.h"

namespace kikan {

inline constexpr int kLastDayOfMonth = 99;

bool isValidClosingDay(int closingDay);
int daysInMonth(int year, int month);

// The date n calendar months later, the day kept or clamped to the new month's length.
TDate addMonths(int n, TDate date);

// End of the accounting month that contains the date, moved n months. An invalid closing
// day returns the date unchanged.
TDate closingDate(int n, int closingDay, TDate date);

// Accounting months from the month of `from` to the month of `to` (closing dates compared).
int monthsBetween(int closingDay, TDate to, TDate from);

// Slot 0-15 of a month index counted from the fiscal year start: 0-2 -> 0-2, 3-5 -> 4-6,
// 6-8 -> 8-10, 9-11 -> 12-14. Indexes beyond a year (12-14) continue the pattern (16-18),
// anything else (negative, 15 and above) gives 15, exactly as the selector's layout rule
// says; callers must range-check before indexing cells.
int slotOfMonthIndex(int monthIndex);

}  // namespace kikan
