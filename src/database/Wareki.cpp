/*
 * Turns dates into era or Western text by matching the pattern against fixed tables of printf
 * formats. Both formatters reject an out-of-range date first and then branch on the era switch.
 * The era branch converts through ToWareki and gives an empty text for an unlisted pattern, while
 * the Western branch hands unlisted patterns to the interpreter formatDatePattern. The short
 * overloads at the end feed the same code from one process-wide table and switch, which live in
 * function-local statics.
 */
#include "database/Wareki.h"

#include <QByteArray>
#include <utility>

namespace {

// Day serials of 0001-01-01 and 9999-12-31: the years a date text can show.
constexpr std::int32_t kFirstSerial = -693593;
constexpr std::int32_t kLastSerial = 2958465;

bool inRange(TDate date) { return date.serial() >= kFirstSerial && date.serial() <= kLastSerial; }

// eraFormat passes era text, year, month and day for every row. A shorter format leaves the
// trailing arguments unread, which printf allows, so a format may drop values only from the end.
struct PatternFormat {
  const char16_t* pattern;
  const char* format;  // printf format: era text first (era forms), then year, month, day
};

// The match is exact and case-sensitive, so "YYYY/MM/DD" finds no "yyyy/mm/dd" row. The null
// result lets the caller decide what an unknown pattern means.
const char* lookup(const PatternFormat* table, std::size_t n, QStringView pattern) {
  for (std::size_t i = 0; i < n; ++i)
    if (pattern == QStringView(table[i].pattern)) return table[i].format;
  return nullptr;
}

template <std::size_t N>
const char* lookup(const PatternFormat (&table)[N], QStringView pattern) {
  return lookup(table, N, pattern);
}

// The year here is the era year, so the yyyy and yy rows share a format. "%.2d" pads with a zero
// (05) and "%2d" with a blank ( 5). The blank after "%s" stays even when the era text is empty.
constexpr PatternFormat kKanjiEra[] = {
    {u"yyyy年mm月dd日", "%s %.2d年%.2d月%.2d日"},
    {u"yy年mm月dd日", "%s %.2d年%.2d月%.2d日"},
    {u"yyyy年mm月", "%s %.2d年%.2d月"},
    {u"yy年mm月", "%s %.2d年%.2d月"},
    {u"yyyy年", "%s %.2d年"},
    {u"yy年", "%s %.2d年"},
    {u"yyyy年m月d日", "%s %2d年%2d月%2d日"},
    {u"yy年m月d日", "%s %2d年%2d月%2d日"},
    {u"y年m月d日", "%s %2d年%2d月%2d日"},
    {u"yyyy年m月", "%s %2d年%2d月"},
    {u"yy年m月", "%s %2d年%2d月"},
    {u"y年m月", "%s %2d年%2d月"},
    {u"y", "%s %2d年"},
    {u"yyyy年 m月 d日", "%s %2d年 %d月 %d日"},
    {u"yy年 m月 d日", "%s %2d年 %d月 %d日"},
    {u"y年 m月 d日", "%s %2d年 %d月 %d日"},
    {u"yyyy年 m月", "%s %2d年 %d月"},
    {u"yy年 m月", "%s %2d年 %d月"},
    {u"y年 m月", "%s %2d年 %d月"},
    {u"yyyy年 mm月 dd日", "%s %.2d年 %.2d月 %.2d日"},
    {u"yy年 mm月 dd日", "%s %.2d年 %.2d月 %.2d日"},
    {u"yyyy年 mm月", "%s %.2d年 %.2d月"},
    {u"yy年 mm月", "%s %.2d年 %.2d月"},
};

// Western forms; the ones marked two-digit get the year modulo 100.
struct WesternFormat {
  const char16_t* pattern;
  const char* format;
  bool twoDigitYear;
};

// These rows exist mainly for blank padding: 2024-05-01 with "yyyy年m月d日" gives "2024年 5月 1日",
// where formatDatePattern would give "2024年5月1日".
constexpr WesternFormat kKanjiWestern[] = {
    {u"yyyy年m月d日", "%4d年%2d月%2d日", false},
    {u"yy年m月d日", "%2d年%2d月%2d日", true},
    {u"y年m月d日", "%2d年%2d月%2d日", true},
    {u"yyyy年m月", "%4d年%2d月", false},
    {u"yy年m月", "%.2d年%2d月", true},
    {u"y年m月", "%.2d年%2d月", true},
    {u"yyyy年 m月 d日", "%4d年 %d月 %d日", false},
    {u"yyyy年 m月", "%4d年 %d月", false},
    {u"yy年 m月 d日", "%.2d年 %d月 %d日", true},
    {u"y年 m月 d日", "%.2d年 %d月 %d日", true},
    {u"yy年 m月", "%.2d年 %d月", true},
    {u"y年 m月", "%.2d年 %d月", true},
};

constexpr PatternFormat kSlashEra[] = {
    {u"yyyy/mm/dd", "%s %.2d/%.2d/%.2d"},
    {u"yy/mm/dd", "%s %.2d/%.2d/%.2d"},
    {u"yyyy/mm", "%s %.2d/%.2d"},
    {u"yy/mm", "%s %.2d/%.2d"},
    {u"yyyy", "%s %.2d"},
    {u"yy", "%s %.2d"},
    {u"yyyy/m/d", "%s %2d/%2d/%2d"},
    {u"yy/m/d", "%s %2d/%2d/%2d"},
    {u"y/m/d", "%s %2d/%2d/%2d"},
    {u"yyyy/m", "%s %2d/%2d"},
    {u"yy/m", "%s %2d/%2d"},
    {u"y/m", "%s %2d/%2d"},
    {u"y", "%s %2d"},
    {u"yy2/mm/dd", "%s%.2d/%.2d/%.2d"},
};

constexpr WesternFormat kSlashWestern[] = {
    {u"yyyy/m/d", "%4d/%2d/%2d", false}, {u"yy/m/d", "%2d/%2d/%2d", true},
    {u"y/m/d", "%2d/%2d/%2d", true},     {u"yyyy/m", "%4d/%2d", false},
    {u"yy/m", "%2d/%2d", true},
};

template <std::size_t N>
const WesternFormat* lookupWestern(const WesternFormat (&table)[N], QStringView pattern) {
  for (const auto& row : table)
    if (pattern == QStringView(row.pattern)) return &row;
  return nullptr;
}

// Outer characters up to the blank, as the product trims.
QString trimBlanks(const QString& s) {
  // Only the ends are cut, and a full-width blank (U+3000) is kept because its code lies above the
  // ordinary blank.
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= u' ') ++b;
  while (e > b && s[e - 1].unicode() <= u' ') --e;
  return s.mid(b, e - b);
}

// Inner blanks go as well, so the padded "R  6/ 5/ 1" becomes "R6/5/1".
QString removeAllBlanks(QString s) {
  s.remove(QChar(u' '));
  s.remove(QChar(u'\u3000'));
  return s;
}

QString eraText(const TWarekiRec& e, int kind) {
  switch (kind) {
    case kEraTextName:
      return e.name;
    case kEraTextSign:
    case kEraTextSignTight:
      return e.sign;
    default:
      return {};
  }
}

// The kinds listed here have an era text. For the others eraText gives nothing, and the blank
// after "%s" would otherwise lead the result.
bool trimsResult(int kind) {
  return kind != kEraTextName && kind != kEraTextSign && kind != kEraTextSignTight;
}

QString eraFormat(const char* format, const TWarekiRec& e, int kind) {
  // The bytes stay in a named variable because asprintf reads them through a raw pointer; it takes
  // "%s" as UTF-8.
  const QByteArray era = eraText(e, kind).toUtf8();
  return QString::asprintf(format, era.constData(), int(e.year), int(e.month), int(e.day));
}

QString westernFormat(const WesternFormat& row, TDate date) {
  // For 2005 a two-digit row gets 5, which the row's format then shows as " 5" or "05".
  const int y = row.twoDigitYear ? date.year() % 100 : date.year();
  return QString::asprintf(row.format, y, int(date.month()), int(date.day()));
}

QString zeroPad(int v, int width) { return QString::number(v).rightJustified(width, u'0'); }

constexpr const char16_t* kDayShort[7] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
constexpr const char16_t* kDayLong[7] = {u"日曜日", u"月曜日", u"火曜日", u"水曜日",
                                         u"木曜日", u"金曜日", u"土曜日"};

int weekday(TDate date) {
  // 1899-12-30 was a Saturday.
  const int r = static_cast<int>(((static_cast<std::int64_t>(date.serial()) % 7) + 7 + 6) % 7);
  return r;  // 0 = Sunday
}

QString shortDate(TDate date) {
  return zeroPad(date.year(), 4) + u'/' + zeroPad(int(date.month()), 2) + u'/' +
         zeroPad(int(date.day()), 2);
}

TGengoTable& globalTable() {
  // Built on first use, so the table is ready even for a caller that runs during static
  // initialization.
  static TGengoTable table = fallbackGengoTable();
  return table;
}

bool& globalEraDisplay() {
  static bool on = false;
  return on;
}

}  // namespace

TGengoTable fallbackGengoTable() {
  TGengoTable table;
  for (const auto& row : kGengoFallback) {
    const QString start = QString::fromUtf8(row.start);
    // The start text is cut at fixed columns, so each row must keep the ten-character form with
    // zero-padded month and day.
    const int y = start.mid(0, 4).toInt();
    const unsigned m = start.mid(5, 2).toUInt();
    const unsigned d = start.mid(8, 2).toUInt();
    table.push_back(
        {QString::fromUtf8(row.name), QString::fromUtf8(row.sign), TDate::fromYmd(y, m, d), y});
  }
  return table;
}

TWarekiRec ToWareki(const TGengoTable& table, TDate date) {
  TWarekiRec r;
  if (!inRange(date)) return r;
  const int y = date.year();
  // Serial 0 and below skip the table, so a date in 1890 keeps its Western year although the
  // built-in 明治 row covers it.
  if (date.serial() > 0) {
    for (const auto& era : table) {
      if (era.name.isEmpty()) break;
      // Each pass overwrites the previous era, which is why the last one remains when no start
      // date is reached. For 2019-04-30 令和 gives year 1 but starts a day later, so the loop goes
      // on to 平成: 2019 - 1989 + 1 = 31.
      r.name = era.name;
      r.sign = era.sign;
      r.year = static_cast<std::int16_t>(y - era.yearOffset + 1);
      if (date >= era.startDate) break;
    }
  }
  // The name doubles as the "era found" mark; an empty table or an unnamed first row ends here
  // too.
  if (r.name.isEmpty()) r.year = static_cast<std::int16_t>(y);
  r.month = static_cast<std::int16_t>(date.month());
  r.day = static_cast<std::int16_t>(date.day());
  return r;
}

QString formatDatePattern(QStringView pattern, TDate date) {
  if (!inRange(date)) return {};
  if (pattern.isEmpty()) return shortDate(date);
  QString out;
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  bool afterHour = false;  // "m" right after an hour means minutes, as in the product
  while (i < n) {
    const QChar c = pattern[i];
    if (c == u'\'' || c == u'"') {
      // A quote without a partner takes the rest of the pattern as literal text.
      const qsizetype close = pattern.indexOf(c, i + 1);
      const qsizetype end = close < 0 ? n : close;
      out += pattern.mid(i + 1, end - i - 1);
      i = close < 0 ? n : close + 1;
      continue;
    }
    const QChar lc = c.toLower();
    if (c.unicode() < 128 && QStringView(u"ymdhnsz").contains(lc)) {
      // A run counts the same letter in either case, and its length selects the form: "yy.m.d" for
      // 2024-05-01 gives "24.5.1".
      qsizetype run = 1;
      while (i + run < n && pattern[i + run].toLower() == lc) ++run;
      i += run;
      switch (lc.unicode()) {
        case u'y':
          out += run <= 2 ? zeroPad(date.year() % 100, 2) : zeroPad(date.year(), 4);
          break;
        case u'm':
          if (afterHour) {
            out += run >= 2 ? QStringLiteral("00") : QStringLiteral("0");
          } else if (run >= 3) {
            out += QString::number(date.month()) + u'月';
          } else {
            out += run == 2 ? zeroPad(int(date.month()), 2) : QString::number(date.month());
          }
          break;
        case u'd':
          if (run <= 2)
            out += run == 2 ? zeroPad(int(date.day()), 2) : QString::number(date.day());
          else if (run == 3)
            out += QStringView(kDayShort[weekday(date)]);
          else if (run == 4)
            out += QStringView(kDayLong[weekday(date)]);
          else if (run == 5)
            out += shortDate(date);
          else
            out += QString::number(date.year()) + u'年' + QString::number(date.month()) + u'月' +
                   QString::number(date.day()) + u'日';
          break;
        case u'z':
          out += run >= 3 ? QStringLiteral("000") : QStringLiteral("0");
          break;
        default:  // h, n, s: a date has no time of day
          out += run >= 2 ? QStringLiteral("00") : QStringLiteral("0");
          break;
      }
      // Another letter run clears the flag, so in "hh nn mm" the mm is the month again.
      afterHour = lc == u'h';
      continue;
    }
    if (c == u'/') {
      out += u'/';
    } else if (lc == u'c' && c.unicode() < 128) {
      out += shortDate(date);
    } else {
      out += c;
    }
    if (!c.isSpace()) afterHour = false;
    ++i;
  }
  return out;
}

QString FormatDateKanji(const TGengoTable& table, bool eraDisplay, QStringView pattern, int kind,
                        TDate date) {
  if (!inRange(date)) return {};
  if (eraDisplay) {
    const char* format = lookup(kKanjiEra, pattern);
    if (!format) return {};
    const QString s = eraFormat(format, ToWareki(table, date), kind);
    // With kEraTextNone, "y年m月d日" for 2024-05-01 first yields "  6年 5月 1日"; trimming drops the
    // front blanks and keeps the inner padding.
    return trimsResult(kind) ? trimBlanks(s) : s;
  }
  if (const WesternFormat* row = lookupWestern(kKanjiWestern, pattern))
    return westernFormat(*row, date);
  return formatDatePattern(pattern, date);
}

QString FormatDateSlash(const TGengoTable& table, bool eraDisplay, QStringView pattern, int kind,
                        TDate date) {
  if (!inRange(date)) return {};
  if (eraDisplay) {
    const char* format = lookup(kSlashEra, pattern);
    if (!format) return {};
    const QString s = eraFormat(format, ToWareki(table, date), kind);
    if (kind == kEraTextSignTight) return removeAllBlanks(s);
    return trimsResult(kind) ? trimBlanks(s) : s;
  }
  if (const WesternFormat* row = lookupWestern(kSlashWestern, pattern))
    return westernFormat(*row, date);
  // The interpreter would copy the "2" as an ordinary character and give "242/05/01", so the
  // pattern is replaced by its plain form.
  if (pattern == u"yy2/mm/dd") return formatDatePattern(u"yy/mm/dd", date);
  return formatDatePattern(pattern, date);
}

const TGengoTable& gengoTable() { return globalTable(); }

void setGengoTable(TGengoTable table) {
  // The assignment replaces the contents in place: a reference from gengoTable() shows the new
  // table, but references to its single records do not survive.
  globalTable() = table.empty() ? fallbackGengoTable() : std::move(table);
}

bool eraDisplay() { return globalEraDisplay(); }
void setEraDisplay(bool on) { globalEraDisplay() = on; }

TWarekiRec ToWareki(TDate date) { return ToWareki(gengoTable(), date); }

QString FormatDateSlash(QStringView pattern, int kind, TDate date) {
  return FormatDateSlash(gengoTable(), eraDisplay(), pattern, kind, date);
}

QString FormatDateKanji(QStringView pattern, int kind, TDate date) {
  return FormatDateKanji(gengoTable(), eraDisplay(), pattern, kind, date);
}
