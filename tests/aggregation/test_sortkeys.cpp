// Byte-level helpers of the sort keys.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "aggregation/SortKeys.h"

namespace {

// The expected strings fix a width of four bytes, not four characters. "123\x94\x84" has five
// bytes; the cut leaves 31 32 33 94, and the lone lead byte 94 has to become a space, giving "123
// ".
TEST(PadCode, CutsOrFillsToFourBytesAndRepairsACutCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "    "},
      {"1", "1   "},
      {"1234", "1234"},
      {"12345", "1234"},
      {"123456", "1234"},
      {"123\x94\x84", "123 "},                       // lead byte of 売 in the fourth byte
      {"12\x94\x84", "12\x94\x84"},                  // a whole double-byte character fits
      {"\xB1\xB2\xB3\xB4\xB5", "\xB1\xB2\xB3\xB4"},  // half-width katakana are single bytes
      {"1\x94\x84\x94\x84", "1\x94\x84 "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PadCode(in), out) << in;
}

TEST(FixShiftJisCut, InvalidTrailByteBlanksBothBytes) {
  // The literal is in two pieces because a hex escape swallows every hex digit after it, so
  // "\x20A" would be one escape. 0x20 cannot be a trail byte, so 94 and 20 both turn into spaces
  // and the A keeps its place.
  EXPECT_EQ(FixShiftJisCut("\x94\x20"
                           "A"),
            "  A");
  EXPECT_EQ(FixShiftJisCut("A\x81\x7F"), "A  ");  // 0x7F is no trail byte
  // 0x40 and 0xFC are the lowest and highest trail bytes, so both pairs must come back unchanged.
  EXPECT_EQ(FixShiftJisCut("\x81\x40\xE0\xFC"), "\x81\x40\xE0\xFC");
  EXPECT_EQ(FixShiftJisCut("\xFC"), " ");
  EXPECT_EQ(FixShiftJisCut(""), "");
}

TEST(SortBalanceKeys, OrdersByUnsignedBytesAndKeepsEveryEntry) {
  TSortTable t = {{"\xDF", 0}, {"1120", 1},  {"11201234", 2}, {"1120\x94\x84", 3},
                  {"1110", 4}, {"1120 ", 5}, {"A", 6},        {"11201234", 7}};
  SortBalanceKeys(t, 0, static_cast<int>(t.size()) - 1);
  std::vector<std::string> keys;
  std::vector<int> nos;
  for (const auto& q : t) {
    keys.push_back(q.SORTKEY);
    nos.push_back(q.BALNO);
  }
  // The bytes compare as unsigned: 0x94 comes after "2" and 0xDF after "A", where signed chars
  // would put them first. A key that is the beginning of another, such as "1120" and "1120 ",
  // comes before it.
  EXPECT_EQ(keys, (std::vector<std::string>{"1110", "1120", "1120 ", "11201234", "11201234",
                                            "1120\x94\x84", "A", "\xDF"}));
  EXPECT_EQ(nos[0], 4);
  EXPECT_EQ(nos[1], 1);
  // Entries 2 and 7 have the same key and the sort may leave them in either order, so their
  // numbers are compared as a set.
  EXPECT_EQ(std::set<int>(nos.begin() + 3, nos.begin() + 5), (std::set<int>{2, 7}));
}

TEST(SortBalanceKeys, SortsOnlyTheGivenRangeAndLargeTablesOfEqualKeys) {
  TSortTable t = {{"9", 0}, {"3", 1}, {"1", 2}, {"0", 3}};
  // Both bounds are inclusive: indexes 1 and 2 are exchanged, while "9" and "0" outside them stay,
  // although a full sort would move both.
  SortBalanceKeys(t, 1, 2);
  EXPECT_EQ(t[0].SORTKEY, "9");
  EXPECT_EQ(t[1].SORTKEY, "1");
  EXPECT_EQ(t[2].SORTKEY, "3");
  EXPECT_EQ(t[3].SORTKEY, "0");

  std::mt19937 rng(7);
  TSortTable big;
  // Every third entry has the key "5000" and the others share at most 97 values, so long runs of
  // equal keys are sorted. The fixed seed gives the same table on each run.
  for (int i = 0; i < 20000; ++i)
    big.push_back({i % 3 == 0 ? "5000" : std::to_string(rng() % 97), i});
  SortBalanceKeys(big, 0, static_cast<int>(big.size()) - 1);
  for (std::size_t i = 1; i < big.size(); ++i) {
    ASSERT_LE(compareSortKeys(big[i - 1].SORTKEY, big[i].SORTKEY), 0) << i;
  }
}

TEST(SjisText, ReplaceMatchesOnlyWholeCharacters) {
  const std::string igyou = sjis::fromUtf8("医業");
  const std::string jigyou = sjis::fromUtf8("事業");
  EXPECT_EQ(sjis::replaceAll(sjis::fromUtf8("医業収益・医業費用"), igyou, jigyou),
            sjis::fromUtf8("事業収益・事業費用"));
  // "\x88\xE3\x8B\xC6" is 医業; here its bytes start inside the character "\x88\x88".
  const std::string shifted = std::string("\x88\x88\xE3\x8B\xC6", 5);
  // Read as characters, the bytes are 88 88, E3 8B and C6. The search text 88 E3 8B C6 matches at
  // offset 1, inside the first character, so a plain byte search would damage the text.
  EXPECT_EQ(sjis::replaceAll(shifted, igyou, jigyou), shifted);
  EXPECT_EQ(sjis::trimAscii("  \t\x94\x84 \r\n"), "\x94\x84");
}

}  // namespace
