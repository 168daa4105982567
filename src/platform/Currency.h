#pragma once
// Exact currency amounts: value x 10000 in a signed 64-bit integer, as NUMERIC(18,4) stores it.
// Amounts are never carried through a double; every sum and difference is exact and an
// overflow is an error, never a wrapped figure in a tax statement.
// Qt 6.4's moc cannot parse <compare>; the header is not needed for moc's purposes.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class CurrencyOverflow : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

class Currency {
 public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;
  // From the scaled integer (value x 10000), the form NUMERIC(18,4) columns deliver.
  static constexpr Currency fromRaw(std::int64_t raw) { return Currency(raw); }
  // From whole yen.
  static Currency fromUnits(std::int64_t units) {
    std::int64_t raw = 0;
    if (__builtin_mul_overflow(units, kScale, &raw)) throw CurrencyOverflow("currency overflow");
    return Currency(raw);
  }

  constexpr std::int64_t raw() const { return raw_; }
  constexpr bool isZero() const { return raw_ == 0; }
  constexpr bool isNegative() const { return raw_ < 0; }

  // Whole units, half away from zero (12.5 -> 13, -12.5 -> -13).
  constexpr std::int64_t roundedUnits() const {
    const std::int64_t q = raw_ / kScale;
    const std::int64_t r = raw_ % kScale;
    if (r >= kScale / 2) return q + 1;
    if (r <= -kScale / 2) return q - 1;
    return q;
  }

  Currency operator+(Currency o) const {
    std::int64_t r = 0;
    if (__builtin_add_overflow(raw_, o.raw_, &r)) throw CurrencyOverflow("currency overflow");
    return Currency(r);
  }
  Currency operator-(Currency o) const {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(raw_, o.raw_, &r)) throw CurrencyOverflow("currency overflow");
    return Currency(r);
  }
  Currency operator-() const { return Currency() - *this; }
  Currency& operator+=(Currency o) { return *this = *this + o; }
  Currency& operator-=(Currency o) { return *this = *this - o; }

  constexpr auto operator<=>(const Currency&) const = default;

  // Decimal text: blanks (space, tab) around it, an optional sign, digits with at most one
  // point; beyond four decimals the fifth rounds half away from zero. nullopt for anything
  // else; CurrencyOverflow when the value leaves the range. The one reading of a decimal
  // amount, whether it comes from the settings or from the database as text.
  static std::optional<Currency> parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool neg = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      neg = text.front() == '-';
      text.remove_prefix(1);
    }
    std::int64_t whole = 0, frac = 0;
    int fracDigits = 0;
    bool point = false, any = false, roundUp = false;
    for (const char c : text) {
      if (c == '.' && !point) {
        point = true;
        continue;
      }
      if (c < '0' || c > '9') return std::nullopt;
      any = true;
      const int d = c - '0';
      if (!point) {
        if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, d, &whole))
          throw CurrencyOverflow("currency overflow");
      } else if (fracDigits < 4) {
        frac = frac * 10 + d;
        ++fracDigits;
      } else if (fracDigits == 4) {
        roundUp = d >= 5;
        ++fracDigits;
      }
    }
    if (!any) return std::nullopt;
    for (; fracDigits < 4; ++fracDigits) frac *= 10;
    const Currency v = fromUnits(whole) + fromRaw(frac + (roundUp ? 1 : 0));
    return neg ? -v : v;
  }

  // "1234.5678" / "-0.5" with the four decimals trimmed of trailing zeros; for logs and tests.
  std::string toString() const {
    const bool neg = raw_ < 0;
    const unsigned long long mag =
        neg ? 0ULL - static_cast<unsigned long long>(raw_) : static_cast<unsigned long long>(raw_);
    std::string s = std::to_string(mag / kScale);
    unsigned long long frac = mag % kScale;
    if (frac != 0) {
      std::string f = std::to_string(frac + kScale).substr(1);
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += '.' + f;
    }
    return neg ? '-' + s : s;
  }

 private:
  constexpr explicit Currency(std::int64_t raw) : raw_(raw) {}
  std::int64_t raw_ = 0;
};
