#include "controls/logic/KikanCalendar.h"

#include <chrono>

namespace kikan {

namespace {
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Floor division, so that negative month counts step back into the previous year.
int floorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
}  // namespace

bool isValidClosingDay(int c) { return (c >= 1 && c <= 28) || c == kLastDayOfMonth; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return kDays[(month - 1) % 12];
}

TDate addMonths(int n, TDate date) {
  const int t = date.year() * 12 + static_cast<int>(date.month()) - 1 + n;
  const int y = floorDiv(t, 12);
  const int m = t - y * 12 + 1;
  int d = static_cast<int>(date.day());
  if (d > daysInMonth(y, m)) d = daysInMonth(y, m);
  return TDate::fromYmd(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

TDate closingDate(int n, int closingDay, TDate date) {
  if (!isValidClosingDay(closingDay)) return date;
  const int d = static_cast<int>(date.day());
  const TDate moved = addMonths(closingDay < d ? n + 1 : n, date);
  const int y = moved.year();
  const int m = static_cast<int>(moved.month());
  const int day = closingDay == kLastDayOfMonth ? daysInMonth(y, m) : closingDay;
  return TDate::fromYmd(y, static_cast<unsigned>(m), static_cast<unsigned>(day));
}

int monthsBetween(int closingDay, TDate to, TDate from) {
  const TDate a = closingDate(0, closingDay, to);
  const TDate b = closingDate(0, closingDay, from);
  return (a.year() - b.year()) * 12 + (static_cast<int>(a.month()) - static_cast<int>(b.month()));
}

int slotOfMonthIndex(int e) {
  if (e >= 0 && e <= 14) return e + e / 3;
  return 15;
}

}  // namespace kikan
