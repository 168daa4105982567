/*
 * Checks how Western dates become Japanese era dates and how they are printed. A date goes through
 * an era table, ordered newest era first, to an era name, year, month and day; the kanji and slash
 * formatters turn that into text by pattern and kind. The table is either passed in or taken from
 * process-wide state, which setGengoTable fills and where an empty table means the built-in eras.
 * Tests that change that state set it up themselves first, so that they do not depend on the order
 * of the run.
 */
#include "database/Wareki.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
TDate D(int y, unsigned m, unsigned d) { return TDate::fromYmd(y, m, d); }

// The era table as an old system database holds it: without 令和.
TGengoTable fourEras() {
  // The last column is the Western year of era year 1, so the era year is year - offset + 1: 2019
  // in 平成 gives 2019 - 1989 + 1 = 31.
  return {{u"平成"_qs, "H", D(1989, 1, 8), 1989},
          {u"昭和"_qs, "S", D(1926, 12, 25), 1926},
          {u"大正"_qs, "T", D(1912, 7, 30), 1912},
          {u"明治"_qs, "M", D(1868, 9, 8), 1868}};
}

// An empty name stands for a date without an era; year then holds the Western year.
struct EraCase {
  TDate date;
  const char16_t* name;
  int year, month, day;
};

// A missing era may come back as a null QString while the expected one is merely empty; Qt
// compares the two as equal, so one check covers both.
void expectEra(const TGengoTable& table, const EraCase& c) {
  const TWarekiRec r = ToWareki(table, c.date);
  EXPECT_EQ(r.name, QString::fromUtf16(c.name)) << "serial " << c.date.serial();
  EXPECT_EQ(r.year, c.year) << "serial " << c.date.serial();
  EXPECT_EQ(r.month, c.month);
  EXPECT_EQ(r.day, c.day);
}
}  // namespace

TEST(Wareki, BuiltInTableHoldsReiwaBeforeHeisei) {
  const TGengoTable t = fallbackGengoTable();
  // ASSERT ends the test here on a wrong size, because the reads up to t[4] below would run past
  // the end.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].name, u"令和"_qs);
  EXPECT_EQ(t[0].sign, "R");
  EXPECT_EQ(t[0].startDate, D(2019, 5, 1));
  EXPECT_EQ(t[0].yearOffset, 2019);
  EXPECT_EQ(t[1].name, u"平成"_qs);
  EXPECT_EQ(t[4].name, u"明治"_qs);
  EXPECT_EQ(t[4].startDate, D(1868, 9, 8));
  EXPECT_EQ(t[4].yearOffset, 1868);
}

TEST(Wareki, ToWarekiWithTheBuiltInTable) {
  const TGengoTable t = fallbackGengoTable();
  // The rows sit on both sides of an era border. 1989-01-08 is the first day of 平成 and gives 1989
  // - 1989 + 1 = 1, while the day before still belongs to 昭和 with 1989 - 1926 + 1 = 64.
  const EraCase cases[] = {
      // Without 令和 in the built-in table every date since May 2019 was 平成 31 and later.
      {D(2019, 5, 1), u"令和", 1, 5, 1},
      {D(2024, 4, 1), u"令和", 6, 4, 1},
      {D(2019, 4, 30), u"平成", 31, 4, 30},
      {D(1989, 1, 8), u"平成", 1, 1, 8},
      {D(1989, 1, 7), u"昭和", 64, 1, 7},
      {D(1926, 12, 25), u"昭和", 1, 12, 25},
      {D(1912, 7, 30), u"大正", 1, 7, 30},
      {D(1912, 7, 29), u"明治", 45, 7, 29},
      {D(1899, 12, 31), u"明治", 32, 12, 31},
      // Day 0 and the dates before it get no era and the Western year.
      {D(1899, 12, 30), u"", 1899, 12, 30},
      {D(1868, 1, 1), u"", 1868, 1, 1},
  };
  for (const auto& c : cases) expectEra(t, c);
}

TEST(Wareki, ToWarekiWithADatabaseTable) {
  // An old table without 令和 keeps counting 平成.
  expectEra(fourEras(), {D(2019, 5, 1), u"平成", 31, 5, 1});
  // A row for the new era takes over on its start date.
  TGengoTable t = fourEras();
  // The new row goes to the front to keep the table ordered from the newest era to the oldest.
  t.insert(t.begin(), {u"令和"_qs, "R", D(2019, 5, 1), 2019});
  expectEra(t, {D(2019, 5, 1), u"令和", 1, 5, 1});
  expectEra(t, {D(2019, 4, 30), u"平成", 31, 4, 30});
  // Before every era's start: the oldest era with a year of 0 or less.
  const TGengoTable heiseiOnly = {{u"平成"_qs, "H", D(1989, 1, 8), 1989}};
  // The year formula is not clamped: 1988 - 1989 + 1 = 0 here, and 1980 gives -8 in the next
  // check.
  expectEra(heiseiOnly, {D(1988, 6, 1), u"平成", 0, 6, 1});
  expectEra(heiseiOnly, {D(1980, 6, 1), u"平成", -8, 6, 1});
  // An empty table, or an entry with an empty name, ends the walk: Western year.
  expectEra(TGengoTable{}, {D(2024, 4, 1), u"", 2024, 4, 1});
  // The unnamed row starts in 2000 and comes first, so 2024 stops there. Going on to 平成 would have
  // given year 36.
  expectEra({{QString(), "X", D(2000, 1, 1), 2000}, {u"平成"_qs, "H", D(1989, 1, 8), 1989}},
            {D(2024, 4, 1), u"", 2024, 4, 1});
}

TEST(Wareki, AnEmptyDatabaseTableFallsBackToTheBuiltInEras) {
  // The table is shared by the process, so this call also removes whatever an earlier test has
  // set.
  setGengoTable({});
  ASSERT_EQ(gengoTable().size(), 5u);
  EXPECT_EQ(ToWareki(D(2019, 5, 1)).name, u"令和"_qs);
  EXPECT_EQ(ToWareki(D(2019, 5, 1)).year, 1);
  setGengoTable(fourEras());
  EXPECT_EQ(ToWareki(D(2019, 5, 1)).name, u"平成"_qs);
  // Brings the built-in eras back, otherwise later tests in the same process would still see the
  // four-row table.
  setGengoTable({});
}

// In the rows below kind chooses the era text: 0 none, 1 the name, 2 the sign, and 3, used with
// slashes, the sign with blanks removed. With era false no era text appears, whatever the kind.
struct FormatCase {
  bool era;
  const char16_t* pattern;
  int kind;
  TDate date;
  const char16_t* expected;
};

TEST(Wareki, FormatDateKanji) {
  const TGengoTable t = fallbackGengoTable();
  // The same year token can print differently depending on the rest of the pattern: with eras on,
  // "yy年" gives 06 but "yy年 m月" gives a blank-padded 6. A change to one pattern must therefore not
  // be carried over to its neighbours. A slash pattern with eras on gives an empty text.
  const FormatCase cases[] = {
      {true, u"yyyy年m月d日", 1, D(2024, 4, 1), u"令和  6年 4月 1日"},
      {true, u"y年m月d日", 2, D(2024, 4, 1), u"R  6年 4月 1日"},
      {true, u"yyyy年mm月dd日", 2, D(2024, 4, 1), u"R 06年04月01日"},
      {true, u"yy年mm月dd日", 0, D(2024, 4, 1), u"06年04月01日"},
      {true, u"yyyy年mm月", 1, D(2019, 4, 30), u"平成 31年04月"},
      {true, u"yy年", 1, D(2024, 4, 1), u"令和 06年"},
      {true, u"yyyy年m月", 0, D(2024, 12, 1), u"6年12月"},
      {true, u"y", 1, D(2024, 4, 1), u"令和  6年"},
      {true, u"y年 m月 d日", 1, D(2019, 5, 1), u"令和  1年 5月 1日"},
      {true, u"yy年 m月", 2, D(2024, 11, 1), u"R  6年 11月"},
      {true, u"yyyy年 mm月 dd日", 1, D(2024, 4, 1), u"令和 06年 04月 01日"},
      {true, u"yy年 mm月", 0, D(2024, 4, 1), u"06年 04月"},
      {true, u"yyyy/mm/dd", 1, D(2024, 4, 1), u""},
      {true, u"yyyy年m月d日", 0, D(1899, 12, 30), u"1899年12月30日"},
      {false, u"yy年m月", 1, D(2025, 3, 31), u"25年 3月"},
      {false, u"yyyy年m月d日", 1, D(2024, 4, 1), u"2024年 4月 1日"},
      {false, u"yy年m月d日", 0, D(2005, 3, 9), u" 5年 3月 9日"},
      {false, u"y年m月d日", 0, D(2024, 10, 10), u"24年10月10日"},
      {false, u"yyyy年m月", 0, D(2024, 4, 1), u"2024年 4月"},
      {false, u"y年m月", 0, D(2005, 4, 1), u"05年 4月"},
      {false, u"yyyy年 m月 d日", 0, D(2024, 4, 1), u"2024年 4月 1日"},
      {false, u"yyyy年 m月", 0, D(2024, 4, 1), u"2024年 4月"},
      {false, u"yy年 m月 d日", 0, D(2005, 4, 1), u"05年 4月 1日"},
      {false, u"y年 m月", 0, D(2024, 4, 1), u"24年 4月"},
      // Other patterns: the product's own date formatting.
      {false, u"yyyy年mm月dd日", 1, D(2024, 4, 1), u"2024年04月01日"},
      {false, u"yyyy年", 1, D(2024, 4, 1), u"2024年"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateKanji(t, c.era, c.pattern, c.kind, c.date), QString::fromUtf16(c.expected))
        << QString::fromUtf16(c.pattern).toStdString() << " era " << c.era << " kind " << c.kind;
}

TEST(Wareki, FormatDateSlash) {
  TGengoTable t = fallbackGengoTable();
  // With kinds 1 and 2 a blank follows the era text, and m and d are padded with a blank, so
  // "yyyy/m/d" gives two blanks before the 6. The "yy2" form joins era and year without a blank.
  // With eras off an empty pattern falls back to yyyy/mm/dd.
  const FormatCase cases[] = {
      {true, u"yyyy/mm/dd", 0, D(2024, 4, 1), u"06/04/01"},
      {true, u"yyyy/mm/dd", 1, D(2024, 4, 1), u"令和 06/04/01"},
      {true, u"yy/mm/dd", 2, D(2024, 4, 1), u"R 06/04/01"},
      {true, u"yyyy/mm", 2, D(2024, 4, 1), u"R 06/04"},
      {true, u"yy", 1, D(2024, 4, 1), u"令和 06"},
      {true, u"yyyy/m/d", 1, D(2024, 4, 1), u"令和  6/ 4/ 1"},
      {true, u"yyyy/m/d", 3, D(2024, 4, 1), u"R6/4/1"},
      {true, u"y/m", 0, D(2024, 11, 1), u"6/11"},
      {true, u"y", 2, D(2024, 4, 1), u"R  6"},
      {true, u"yy2/mm/dd", 2, D(2024, 4, 1), u"R06/04/01"},
      {true, u"yy2/mm/dd", 1, D(2019, 4, 30), u"平成31/04/30"},
      {true, u"yyyy年m月d日", 1, D(2024, 4, 1), u""},
      {false, u"yyyy/m/d", 1, D(2024, 4, 1), u"2024/ 4/ 1"},
      {false, u"yy/m/d", 1, D(2024, 4, 1), u"24/ 4/ 1"},
      {false, u"y/m/d", 1, D(2005, 12, 31), u" 5/12/31"},
      {false, u"yyyy/m", 0, D(2024, 4, 1), u"2024/ 4"},
      {false, u"yy/m", 0, D(2024, 4, 1), u"24/ 4"},
      {false, u"yy2/mm/dd", 2, D(2024, 4, 1), u"24/04/01"},
      {false, u"yyyy/mm/dd", 1, D(2024, 4, 1), u"2024/04/01"},
      {false, u"YYYY/MM/DD", 1, D(2024, 4, 1), u"2024/04/01"},
      {false, u"", 0, D(2024, 4, 1), u"2024/04/01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateSlash(t, c.era, c.pattern, c.kind, c.date), QString::fromUtf16(c.expected))
        << QString::fromUtf16(c.pattern).toStdString() << " era " << c.era << " kind " << c.kind;

  // Kind 3 removes full-width blanks as well.
  t[0].sign = u"Ｒ\u3000"_qs;
  // The zero in 06 stays, since kind 3 takes out blanks and not padding digits.
  EXPECT_EQ(FormatDateSlash(t, true, u"yyyy/mm/dd", 3, D(2024, 4, 1)), u"Ｒ06/04/01"_qs);
}

TEST(Wareki, ProductDateFormatting) {
  const TDate monday = D(2024, 4, 1);
  // Text in single or double quotes is copied as it is, so the quoted y is no year token. A quote
  // that is never closed runs to the end of the pattern. The date carries no time, hence 00:00 for
  // hh:nn.
  struct Case {
    const char16_t* pattern;
    const char16_t* expected;
  } cases[] = {
      {u"yyyy'年'mm'月'", u"2024年04月"},
      {u"\"y\"yy", u"y24"},
      {u"d/m/yy", u"1/4/24"},
      {u"ddd", u"月"},
      {u"dddd", u"月曜日"},
      {u"mmmm", u"4月"},
      {u"ddddd", u"2024/04/01"},
      {u"dddddd", u"2024年4月1日"},
      {u"c", u"2024/04/01"},
      {u"hh:nn", u"00:00"},
      {u"yyyy-mm 'open", u"2024-04 open"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatDatePattern(c.pattern, monday), QString::fromUtf16(c.expected))
        << QString::fromUtf16(c.pattern).toStdString();
  EXPECT_EQ(formatDatePattern(u"ddd", D(2024, 3, 31)), u"日"_qs);
  EXPECT_EQ(formatDatePattern(u"ddd", D(1899, 12, 30)), u"土"_qs);
  // This date has serial -6. In C++ the % operator keeps the sign, so a weekday index taken from a
  // plain % 7 would be negative and has to be brought into 0 to 6.
  EXPECT_EQ(formatDatePattern(u"ddd", D(1899, 12, 24)), u"日"_qs);
}

TEST(Wareki, DatesOutsideTheYearRangeGiveAnEmptyTextNotACrash) {
  const TGengoTable t = fallbackGengoTable();
  // With 1899-12-30 as day 0, 2958466 is the day after 9999-12-31 and -693594 the day before
  // 0001-01-01. The two int32 limits also catch date arithmetic that would overflow in 32 bits.
  for (std::int32_t serial : {std::numeric_limits<std::int32_t>::max(),
                              std::numeric_limits<std::int32_t>::min(), 2958466, -693594}) {
    const TDate d = TDate::fromSerial(serial);
    EXPECT_EQ(FormatDateSlash(t, true, u"yyyy/mm/dd", 1, d), QString()) << serial;
    EXPECT_EQ(FormatDateSlash(t, false, u"yyyy/mm/dd", 1, d), QString()) << serial;
    EXPECT_EQ(FormatDateKanji(t, true, u"yyyy年m月d日", 1, d), QString()) << serial;
    EXPECT_EQ(FormatDateKanji(t, false, u"yyyy年mm月dd日", 1, d), QString()) << serial;
    EXPECT_TRUE(ToWareki(t, d).name.isEmpty());
  }
}

TEST(Wareki, ShortFormsUseTheProcessWideTableAndSwitch) {
  setGengoTable({});
  // The overloads without a table and an era flag take both from process-wide state. The same two
  // calls run with the switch on and off, and the test leaves it off.
  setEraDisplay(true);
  EXPECT_EQ(FormatDateKanji(u"yyyy年m月d日", 1, D(2024, 4, 1)), u"令和  6年 4月 1日"_qs);
  EXPECT_EQ(FormatDateSlash(u"yyyy/mm/dd", 0, D(2024, 4, 1)), u"06/04/01"_qs);
  setEraDisplay(false);
  EXPECT_EQ(FormatDateKanji(u"yyyy年m月d日", 1, D(2024, 4, 1)), u"2024年 4月 1日"_qs);
  EXPECT_EQ(FormatDateSlash(u"yyyy/mm/dd", 0, D(2024, 4, 1)), u"2024/04/01"_qs);
}
