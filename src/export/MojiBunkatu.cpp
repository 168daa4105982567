#include "export/MojiBunkatu.h"

namespace {

constexpr QChar kQuote = QLatin1Char('"');

// Characters 1..32 count as blanks; NUL never occurs inside a QString we split.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

}  // namespace

TMojiBunkatu::TMojiBunkatu(QChar delimiter) : delimiter_(delimiter) {}

void TMojiBunkatu::Clear() { fields_.clear(); }

void TMojiBunkatu::Split(const QString& text) {
  Clear();
  const qsizetype n = text.size();
  qsizetype p = 0;
  auto skipBlanks = [&] {
    while (p < n && isBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    QString field;
    if (text[p] == kQuote) {
      // Quoted field: quotes removed, "" inside stands for one quote; an unclosed quote
      // takes the rest of the text.
      ++p;
      while (p < n) {
        if (text[p] == kQuote) {
          if (p + 1 < n && text[p + 1] == kQuote) {
            field += kQuote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        field += text[p++];
      }
    } else {
      const qsizetype start = p;
      while (p < n && !isBlank(text[p]) && text[p] != delimiter_) ++p;
      field = text.mid(start, p - start);
    }
    fields_.append(field);
    skipBlanks();
    if (p < n && text[p] == delimiter_) {
      // A delimiter at the very end stands for one more, empty field.
      if (p + 1 == n) fields_.append(QString());
      ++p;
      skipBlanks();
    }
  }
  if (fields_.isEmpty()) fields_.append(QString());
}

QString TMojiBunkatu::Field(int i) const {
  if (i < 0 || i >= Count()) return {};
  return fields_[i];
}
