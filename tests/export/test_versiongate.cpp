// The delimited-text splitter and the version gate built on it.
#include <gtest/gtest.h>

#include "export/MojiBunkatu.h"
#include "export/VersionGate.h"

namespace {

// The text is read as UTF-8, while the delimiter is a single Latin-1 character.
struct SplitCase {
  const char* text;
  char delimiter;
  QStringList fields;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, FieldsAsTheFamilyListsSplitThem) {
  const SplitCase& c = GetParam();
  TMojiBunkatu m{QLatin1Char(c.delimiter)};
  m.Split(QString::fromUtf8(c.text));
  EXPECT_EQ(m.fields(), c.fields) << c.text;
  EXPECT_EQ(m.Count(), c.fields.size());
}

// Blanks next to a delimiter do not add fields of their own: " a , b " gives two fields, not four.
// Inside quotes a doubled quote stands for one, and the quotes themselves are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitTest,
    ::testing::Values(SplitCase{"10.0.0", '.', {"10", "0", "0"}},  //
                      SplitCase{"", '.', {""}},                    // empty text: one empty field
                      SplitCase{"   ", ',', {""}},                 // blanks only: one empty field
                      SplitCase{"a,,b", ',', {"a", "", "b"}},
                      SplitCase{
                          "a,b,", ',', {"a", "b", ""}},   // trailing delimiter: empty last field
                      SplitCase{"a b", ',', {"a", "b"}},  // blanks outside quotes separate
                      SplitCase{" a , b ", ',', {"a", "b"}},
                      SplitCase{"\"a b\",c", ',', {"a b", "c"}},  // quotes keep blanks
                      SplitCase{"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
                      SplitCase{"\"10\".\"2\".3", '.', {"10", "2", "3"}},
                      SplitCase{"\"open", ',', {"open"}},  // unclosed quote: rest of text
                      SplitCase{"売上,原価", ',', {"売上", "原価"}}));

// With three fields, index 3 is the first one past the end. Clear leaves no fields at all, unlike
// splitting an empty text, which leaves one empty field.
TEST(MojiBunkatu, FieldOutsideTheRangeIsEmptyAndClearEmpties) {
  TMojiBunkatu m{QLatin1Char('.')};
  m.Split(QStringLiteral("10.0.0"));
  EXPECT_EQ(m.Field(0), QStringLiteral("10"));
  EXPECT_EQ(m.Field(3), QString());
  EXPECT_EQ(m.Field(-1), QString());
  m.Clear();
  EXPECT_EQ(m.Count(), 0);
  TMojiBunkatu comma;
  EXPECT_EQ(comma.delimiter(), QLatin1Char(','));
}

struct VersionCase {
  const char* text;
  int number;
};

class VersionNumberTest : public ::testing::TestWithParam<VersionCase> {};

// The parts are joined as digits, those after the first padded to two: "10.1.23" becomes 10, 01,
// 23 and so 100123. A missing third part counts as 00, so "10.1" gives 100100.
TEST_P(VersionNumberTest, TwoDigitsPerPart) {
  EXPECT_EQ(VersionToNumber(QString::fromUtf8(GetParam().text)), GetParam().number)
      << GetParam().text;
}

// Widening has a price: "10.100.0" joins to 1010000, the same number as "101.0.0" would give. The
// last row joins to fifteen digits, too many for an int, and yields 0.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionNumberTest,
    ::testing::Values(VersionCase{"10.0.0", 100000}, VersionCase{"10.1.23", 100123},
                      VersionCase{"9.99.99", 99999}, VersionCase{"10.1", 100100},
                      VersionCase{"7", 7},         // one part: the number itself
                      VersionCase{"10.0.0.1", 0},  // four parts
                      VersionCase{"", 0}, VersionCase{"abc", 0},
                      VersionCase{"10.x.3", 100003},     // a non-number part is 0
                      VersionCase{"10.100.0", 1010000},  // wider parts just widen
                      VersionCase{"10.-1.0", 0},         // "10-100" is not a number
                      VersionCase{"\"10\".\"2\".\"0\"", 100200},
                      VersionCase{"99999.99999.99999", 0}));  // overflow

struct GateCase {
  const char* installed;
  bool passes;
};

class VersionGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(VersionGateTest, AgainstTheMinimum10_0_0) {
  EXPECT_EQ(VersionGatePasses(QString::fromUtf8(GetParam().installed), QStringLiteral("10.0.0")),
            GetParam().passes)
      << GetParam().installed;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionGateTest,
                         ::testing::Values(GateCase{"10.0.0", true},  // equal passes
                                           GateCase{"10.2.15", true}, GateCase{"11.0.0", true},
                                           GateCase{"9.9.99", false},  // lower three-part
                                           GateCase{"11.0.0.0",
                                                    false},      // four parts, even when higher
                                           GateCase{"", false},  // product not installed
                                           GateCase{"0.0.0", false}));

}  // namespace
