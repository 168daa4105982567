#pragma once
// The calendar rules the period selector captions its cells with. The closing-date rule
// itself is the one copy in platform/FiscalCalendar.h, shared with the data layer, so the
// selector and the aggregation can never disagree about where an accounting month ends;
// only the selector's own cell layout rule lives here.
#include "platform/Date.h"
#include "platform/FiscalCalendar.h"

namespace kikan {

using fiscal::addMonths;
using fiscal::closingDate;
using fiscal::daysInMonth;
using fiscal::isValidClosingDay;
using fiscal::kLastDayOfMonth;
using fiscal::monthsBetween;

// Slot 0-15 of a month index counted from the fiscal year start: 0-2 -> 0-2, 3-5 -> 4-6,
// 6-8 -> 8-10, 9-11 -> 12-14. Indexes beyond a year (12-14) continue the pattern (16-18),
// anything else (negative, 15 and above) gives 15, exactly as the selector's layout rule
// says; callers must range-check before indexing cells.
int slotOfMonthIndex(int monthIndex);

}  // namespace kikan
