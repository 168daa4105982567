#include "platform/TextUtils.h"

#include <QStringList>

namespace textutil {

QString thousands(std::int64_t value) {
  const bool negative = value < 0;
  // Through the unsigned magnitude, so the smallest int64 has a magnitude too.
  unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
  QString digits = QString::number(mag);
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
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString n = line.left(eq);
    if (n.size() != name.size()) continue;
    bool same = true;
    for (qsizetype i = 0; i < n.size() && same; ++i) {
      QChar a = n[i], b = name[i];
      if (a.unicode() < 128) a = a.toLower();
      if (b.unicode() < 128) b = b.toLower();
      same = a == b;
    }
    if (same) return line.mid(eq + 1);
  }
  return QString();
}

}  // namespace textutil
