#pragma once
// A calendar date as a day count from 1899-12-30, the epoch the product's files and the
// original date arithmetic use; 0 stands for "no date". Database DATE and TIMESTAMP
// columns convert through it exactly (the time of day is not kept).
#include <chrono>
// Qt 6.4's moc cannot parse <compare>; the header is not needed for moc's purposes.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <cstdint>

class TDate {
 public:
  constexpr TDate() = default;
  static constexpr TDate fromSerial(std::int32_t serial) { return TDate(serial); }
  static constexpr TDate fromYmd(std::chrono::year_month_day ymd) {
    return TDate(static_cast<std::int32_t>((std::chrono::sys_days(ymd) - epoch()).count()));
  }
  static constexpr TDate fromYmd(int y, unsigned m, unsigned d) {
    return fromYmd(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
  }

  constexpr std::int32_t serial() const { return serial_; }
  constexpr bool isNull() const { return serial_ == 0; }
  constexpr std::chrono::year_month_day ymd() const {
    return std::chrono::year_month_day(epoch() + std::chrono::days(serial_));
  }
  constexpr int year() const { return static_cast<int>(ymd().year()); }
  constexpr unsigned month() const { return static_cast<unsigned>(ymd().month()); }
  constexpr unsigned day() const { return static_cast<unsigned>(ymd().day()); }

  constexpr TDate addDays(std::int32_t n) const { return TDate(serial_ + n); }
  constexpr auto operator<=>(const TDate&) const = default;

 private:
  static constexpr std::chrono::sys_days epoch() {
    return std::chrono::sys_days(std::chrono::year(1899) / std::chrono::December / 30);
  }
  constexpr explicit TDate(std::int32_t s) : serial_(s) {}
  std::int32_t serial_ = 0;
};
