#pragma once
// Japanese era dates: the era table (newest era first), the conversion of a date into an
// era name and era year, and the two date-text formatters the wizard and the data
// selection use. The era table comes from the system database; when that has none, the
// built-in table below is used. Era names are display text, so they are held as Unicode
// (the loader decodes the database's CP932 bytes).
//
// Every function exists twice: a pure form that takes the era table (and the era display
// switch) as arguments, and a short form that uses the process-wide table and switch set
// through setGengoTable() / setEraDisplay().
#include "platform/Date.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

// One era.
struct TGengoRec {
  QString name;  // "令和"
  QString sign;  // "R"
  TDate startDate;
  std::int32_t yearOffset = 0;  // Western year in which the era starts
};

// The era table, newest era first.
using TGengoTable = std::vector<TGengoRec>;

// One row of the built-in table: name, sign and start date as "yyyy/mm/dd".
struct TGengo2Rec {
  const char* name;
  const char* sign;
  const char* start;
};

// The built-in eras, newest first: 令和 (2019/05/01), 平成, 昭和, 大正, 明治. 令和 is part of it so
// that a system database without an era table does not show every date since May 2019 as
// 平成 31 and later.
inline constexpr TGengo2Rec kGengoFallback[] = {
    {"令和", "R", "2019/05/01"}, {"平成", "H", "1989/01/08"}, {"昭和", "S", "1926/12/25"},
    {"大正", "T", "1912/07/30"}, {"明治", "M", "1868/09/08"},
};

// The built-in table as era records: start dates parsed, year offset = year of the start.
TGengoTable fallbackGengoTable();

// An era date. Without an era (empty table, or a date of 0 or before) name and sign are
// empty and year is the Western year.
struct TWarekiRec {
  QString name;
  QString sign;
  std::int16_t year = 0;
  std::int16_t month = 0;
  std::int16_t day = 0;
};

// Era text kinds of the formatters.
enum : int {
  kEraTextNone = 0,      // no era text; the result is trimmed of outer blanks
  kEraTextName = 1,      // "令和"
  kEraTextSign = 2,      // "R"
  kEraTextSignTight = 3  // FormatDateSlash only: sign, every half- and full-width blank removed
};

// Walks the table from the newest era and takes the first era the date is on or after
// (era year = year - yearOffset + 1). A date after 1899-12-30 that lies before every era
// keeps the oldest era with a year of 0 or less. Dates of 0 or before get no era; a date
// outside the years 1 to 9999 gives an empty record.
TWarekiRec ToWareki(const TGengoTable& table, TDate date);

// Numeric dates with slashes ("yyyy/mm/dd", "yy/m/d", "yy2/mm/dd", ...). With the era
// display on the year is the era year preceded by the era text; patterns other than the
// known ones give an empty text. With it off, a few patterns are formatted with blank
// padding and every other one by the product's own date formatting. Never raises.
QString FormatDateSlash(const TGengoTable& table, bool eraDisplay, QStringView pattern, int kind,
                        TDate date);
// Dates with 年, 月 and 日 ("yyyy年m月d日", "yy年 mm月", ...), with the same rules.
QString FormatDateKanji(const TGengoTable& table, bool eraDisplay, QStringView pattern, int kind,
                        TDate date);

// Delphi-style date formatting, which the product's settings and screens use for their
// patterns: y/yy two-digit year, yyy/yyyy four digits, m/mm month, mmm/mmmm month name,
// d/dd day, ddd/dddd day name, ddddd the short date (yyyy/mm/dd), "/" the date separator,
// texts in '...' or "..." literal, letters matched without regard to case; any other
// character is copied. Empty text for a date outside the years 1 to 9999.
QString formatDatePattern(QStringView pattern, TDate date);

// The process-wide era table. It starts as the built-in table; an empty table given to
// setGengoTable() is replaced by the built-in one, so there is always at least one era.
const TGengoTable& gengoTable();
void setGengoTable(TGengoTable table);

// The operator's era display switch (off at start).
bool eraDisplay();
void setEraDisplay(bool on);

TWarekiRec ToWareki(TDate date);
QString FormatDateSlash(QStringView pattern, int kind, TDate date);
QString FormatDateKanji(QStringView pattern, int kind, TDate date);
