/*
 * Checks the lookup that turns a Firebird status code and an SQL code into a Japanese explanation.
 * The table's code list is compared with ranges written out here, then each of those codes is
 * looked up and the form of its text checked. Last, chosen pairs are compared word for word,
 * including pairs that have no explanation and must give a single space.
 */
#include <gtest/gtest.h>

#include <QString>
#include <utility>
#include <vector>

#include "database/IBErrorText.h"

namespace {

// Both ends of a range count, so 335544321 to 335544378 gives 58 codes. The ranges ascend, and
// since whole vectors are compared, the table must list its codes in the same order.
std::vector<long> expectedCodes() {
  const std::pair<long, long> ranges[] = {
      {335544321, 335544378}, {335544380, 335544384}, {335544386, 335544386},
      {335544388, 335544397}, {335544403, 335544416}, {335544418, 335544421},
      {335544424, 335544439}, {335544441, 335544447}, {335544450, 335544467},
      {335544469, 335544504}, {335544506, 335544701}, {335544788, 335544788},
      {336330766, 336330766}, {336330817, 336330817},
  };
  std::vector<long> codes;
  for (const auto& [first, last] : ranges)
    for (long c = first; c <= last; ++c) codes.push_back(c);
  return codes;
}

// The SQL code under which each conditional entry gives its text.
int sqlCodeFor(long code) { return code == 336330817 ? -902 : -901; }

TEST(IBErrorText, TableHoldsExactlyTheListedStatusCodes) {
  const std::vector<long> expected = expectedCodes();
  // Catches a slip in the ranges above before they are used to judge the table.
  ASSERT_EQ(expected.size(), 368u);
  EXPECT_EQ(ibErrorTextCodes(), expected);
}

TEST(IBErrorText, EveryEntryIsAFullWidthParenthesisedExplanation) {
  for (long code : expectedCodes()) {
    // Names the code in a failure message, which the loop would otherwise hide.
    SCOPED_TRACE(code);
    const QString text = IBErrorText(code, sqlCodeFor(code));
    ASSERT_TRUE(text.startsWith(QStringLiteral("（")));
    // Each parenthesis is one character, so at least two more must accompany the pair.
    EXPECT_GT(text.size(), 3);
    if (code == 335544335)
      EXPECT_FALSE(text.endsWith(QStringLiteral("）")));
    else
      EXPECT_TRUE(text.endsWith(QStringLiteral("）")));
    // The explanations stand on their own; the server's placeholders are not filled here.
    EXPECT_FALSE(text.contains(QLatin1Char('@')));
  }
}

struct Case {
  long code;
  int sqlCode;
  const char* text;
};

class IBErrorTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(IBErrorTextCases, GivesTheExpectedText) {
  const Case& c = GetParam();
  EXPECT_EQ(IBErrorText(c.code, c.sqlCode), QString::fromUtf8(c.text));
}

// The blank rows probe the edges: 335544379, for instance, falls between the first two ranges.
INSTANTIATE_TEST_SUITE_P(
    Rows, IBErrorTextCases,
    ::testing::Values(
        Case{335544321, -802,
             "（算術式の例外，数値のオーバーフロー，文字列の切り捨てのいずれかが発生しました）"},
        Case{335544333, -902, "（isc 内部のソフトウェア一貫性チェック）"},
        Case{335544335, -902, "（データベースファイルが破損している可能性があります"},
        Case{335544344, -902, "（ファイルの入出力エラーが発生しました）"},
        Case{335544345, -901, "（NO WAIT トランザクションのロックが衝突しています）"},
        Case{335544349, -803,
             "（指定のコード（索引）は既に登録されています。『索引は重複値を格納できません』）"},
        Case{336330766, 0, "（データベースの上書きはできません。）"},
        // Explained only for the SQL code they were written for.
        Case{335544788, -901,
             "（操作を実行することができません。データベースのSYSDBAか所有者のどちらかでなければな"
             "りません。）"},
        Case{335544788, -902, " "}, Case{335544788, 0, " "},
        Case{336330817, -902, "（ディレクトリ名・データーベスに全角文字は使用できません。）"},
        Case{336330817, -901, " "}, Case{336330817, 0, " "},
        // Outside the table, including the gaps between its ranges.
        Case{335544721, -902, " "}, Case{335544379, -902, " "}, Case{335544505, -902, " "},
        Case{335544702, -902, " "}, Case{335740952, 0, " "}, Case{0, 0, " "}, Case{-1, -1, " "}));

}  // namespace
