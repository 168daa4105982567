/*
 * Formats integers, strips control characters, looks up "name=value" lines and parses 32-bit
 * integers. The functions are independent and keep no state. An empty result from valueOfName()
 * can mean a missing name or an empty value, whereas parseInt32() reports failure separately as
 * nullopt.
 */
#include "platform/TextUtils.h"

#include <QStringList>

namespace textutil {

QString thousands(std::int64_t value) {
  const bool negative = value < 0;
  // Through the unsigned magnitude, so the smallest int64 has a magnitude too.
  unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
  QString digits = QString::number(mag);
  // Going from the right keeps the remaining positions valid: 1234567 gets commas at 4, then 1.
  // Stopping above 0 avoids a leading comma in "123".
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
  return negative ? QLatin1Char('-') + digits : digits;
}

QString stripControls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n')) out += c;
  }
  return out;
}

std::string stripControls(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c != '\t' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

QString valueOfName(const QString& text, const QString& name) {
  QString normalised = text;
  normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (const QString& line : normalised.split(QLatin1Char('\n'))) {
    // The first '=' parts name and value, so "a=b=c" gives "b=c" for a. Blanks before it belong to
    // the name.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString n = line.left(eq);
    if (n.size() != name.size()) continue;
    bool same = true;
    for (qsizetype i = 0; i < n.size() && same; ++i) {
      QChar a = n[i], b = name[i];
      // Only ASCII letters are folded; full-width letters must match exactly.
      if (a.unicode() < 128) a = a.toLower();
      if (b.unicode() < 128) b = b.toLower();
      same = a == b;
    }
    if (same) return line.mid(eq + 1);
  }
  return QString();
}

std::optional<std::int32_t> parseInt32(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  // The sign comes before the base prefix: "-$10" is -16.
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // A digit must follow: a bare "0x" stays decimal and fails at its x.
    base = 16;
    s.remove_prefix(2);
  }
  // Catches a sign or "$" with nothing after it.
  if (s.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (const char c : s) {
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * base + d;
    // Checked after every digit, so v cannot overflow its 64 bits however long the text is.
    if (v > 0xFFFFFFFFULL) return std::nullopt;
  }
  if (base == 16) {
    // Hexadecimal is a 32-bit pattern: $FFFFFFFF is -1.
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    // The smallest value has no positive counterpart in 32 bits, so "-$80000000" is refused.
    if (negative && value == INT32_MIN) return std::nullopt;
    return negative ? -value : value;
  }
  if (negative) {
    // The negative side reaches one further, to 2147483648; negating in 64 bits keeps that value
    // from overflowing.
    if (v > 0x80000000ULL) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<long long>(v));
  }
  if (v > 0x7FFFFFFFULL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace textutil
