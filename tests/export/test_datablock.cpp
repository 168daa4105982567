// The pieces of the DATA block: name trimming on Shift_JIS characters, the balance text and
// the sign by the debit/credit kind.
#include <gtest/gtest.h>

#include <limits>

#include "export/DataBlock.h"

namespace {

// Both strings hold Shift_JIS bytes, not UTF-8.
struct TrimCase {
  std::string in;
  std::string out;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// Trimming has to step through whole characters. In 83 81 40 the last two bytes look like a
// full-width blank, but 81 is the second half of メ; cutting there would leave a lone 83. ASCII
// blanks, tabs, line ends and full-width blanks may be mixed in any order at either end.
TEST_P(TrimTest, BlanksAtBothEnds) { EXPECT_EQ(TrimKamokuName(GetParam().in), GetParam().out); }

// 81 40 is the full-width blank; 94 84 8A 7C 8B E0 is 売掛金; 83 81 is メ (its trail byte is 81).
INSTANTIATE_TEST_SUITE_P(
    Table, TrimTest,
    ::testing::Values(TrimCase{"\x81\x40\x94\x84\x8a\x7c\x8b\xe0\x81\x40",
                               "\x94\x84\x8a\x7c\x8b\xe0"},
                      TrimCase{" \t\x81\x40 \x81\x40 A B \x81\x40\r\n\x81\x40 ", "A B"},
                      TrimCase{"\x81\x40\x81\x40", ""}, TrimCase{" \x81\x40\t", ""},
                      TrimCase{"", ""},
                      TrimCase{"A\x81\x40"
                               "B",
                               "A\x81\x40"
                               "B"},                       // inside: kept
                      TrimCase{"\x83\x81@", "\x83\x81@"},  // メ followed by "@" is no blank
                      TrimCase{"\x83\x81@\x81\x40", "\x83\x81@"},
                      TrimCase{"\xb1\x81\x40", "\xb1"},  // half-width katakana before the blank
                      TrimCase{"\x81\x41\x81\x40", "\x81\x41"}));

// The digit separator in the rows marks the decimal point: 12'5000 is 12.5.
struct ValueCase {
  std::int64_t raw;  // value x 10000
  int taishaku;
  const char* text;
};

class ValueTextTest : public ::testing::TestWithParam<ValueCase> {};

// Kinds 2 and 4 turn the sign, while 0, 1, 3 and 5 keep it. 12.5 of kind 2 becomes -12.5 and
// rounds to -13; -12.4999 of kind 1 rounds to -12. A value that rounds to zero gives an empty
// text, so 0.4999 prints nothing.
TEST_P(ValueTextTest, WholeNumberHalfAwayFromZeroEmptyForZero) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(ZandakaText(SignedZandaka(Currency::fromRaw(c.raw), c.taishaku)),
            QString::fromLatin1(c.text))
      << c.raw << " kind " << c.taishaku;
}

// The largest raw value is 922337203685477.5807 and rounds up to ...478. Adding half a unit to the
// raw value before dividing would overflow there.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueTextTest,
    ::testing::Values(ValueCase{1500'0000, 1, "1500"}, ValueCase{1500'0000, 2, "-1500"},
                      ValueCase{-1500'0000, 1, "-1500"}, ValueCase{-1500'0000, 4, "1500"},
                      ValueCase{1500'0000, 3, "1500"}, ValueCase{1500'0000, 0, "1500"},
                      ValueCase{1500'0000, 5, "1500"}, ValueCase{0, 2, ""}, ValueCase{4999, 1, ""},
                      ValueCase{-4999, 1, ""},  // never "-0"
                      ValueCase{4999, 2, ""}, ValueCase{5000, 1, "1"}, ValueCase{-5000, 1, "-1"},
                      ValueCase{12'5000, 2, "-13"}, ValueCase{-12'4999, 1, "-12"},
                      ValueCase{std::numeric_limits<std::int64_t>::max(), 1, "922337203685478"},
                      ValueCase{std::numeric_limits<std::int64_t>::max(), 2, "-922337203685478"}));

TEST(DataBlock, EmptyListGivesAnEmptyDataElement) {
  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("REPORT"));
  // The result is 1 even for an empty list, so it is no count of accounts.
  EXPECT_EQ(WriteDataBlock(doc, {}), 1);
  EXPECT_EQ(doc.toBytes(),
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT><DATA/></REPORT>\n");
}

TEST(DataBlock, CodesAreWrittenUnchanged) {
  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("REPORT"));
  // Blanks around a code are part of the code and must survive, both the ASCII ones in the account
  // code and the full-width one in the sub-account code; names are what gets trimmed. The key "K"
  // does not appear in the output, and the zero sub-account balance becomes an empty element.
  WriteDataBlock(doc, {TExportAccount{"K",
                                      " 01 ",
                                      "\x8c\xbb\x8b\xe0",
                                      1,
                                      Currency::fromUnits(1),
                                      {TExportSubAccount{"0\x81\x40", "\x82\x60", Currency()}}}});
  EXPECT_EQ(
      doc.toBytes(),
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT><DATA><KANJYOKAMOKU Count=\"1\">"
      "<KANJYOKAMOKU_CODE> 01 "
      "</KANJYOKAMOKU_CODE><KANJYOKAMOKU_NAME>\x8c\xbb\x8b\xe0</KANJYOKAMOKU_NAME>"
      "<KANJYOKAMOKU_ZANDAKA>1</KANJYOKAMOKU_ZANDAKA><HOJYOKAMOKU "
      "Count=\"1\"><HOJYOKAMOKU_CODE>0\x81\x40"
      "</HOJYOKAMOKU_CODE><HOJYOKAMOKU_NAME>\x82\x60</HOJYOKAMOKU_NAME><HOJYOKAMOKU_ZANDAKA/></"
      "HOJYOKAMOKU>"
      "</KANJYOKAMOKU></DATA></REPORT>\n");
}

}  // namespace
