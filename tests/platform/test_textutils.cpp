#include "platform/TextUtils.h"

#include <gtest/gtest.h>

#include <climits>

using namespace textutil;

TEST(TextUtils, Thousands) {
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {-1234567, "-1,234,567"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {LLONG_MAX, "9,223,372,036,854,775,807"},
      {LLONG_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& [v, s] : cases) EXPECT_EQ(thousands(v), QString::fromLatin1(s)) << v;
}

TEST(TextUtils, StripControls) {
  EXPECT_EQ(stripControls(QStringLiteral("a\tb\r\nc 表\x0b")), QStringLiteral("abc 表\x0b"));
  EXPECT_EQ(stripControls(std::string_view("\x95\x5c\t\r\nx")), std::string("\x95\x5cx"));
}

TEST(TextUtils, ValueOfName) {
  const QString text =
      QStringLiteral("Host=server\r\nPATH=/data\rempty=\nkey only\nhost=second\n名前=値=x");
  EXPECT_EQ(valueOfName(text, "host"), "server");
  EXPECT_EQ(valueOfName(text, "path"), "/data");
  EXPECT_EQ(valueOfName(text, "empty"), "");
  EXPECT_EQ(valueOfName(text, "key only"), "");
  EXPECT_EQ(valueOfName(text, "missing"), "");
  EXPECT_EQ(valueOfName(text, QStringLiteral("名前")), QStringLiteral("値=x"));
}

TEST(TextUtils, DoubleByteLead) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(isDoubleByteLead(static_cast<unsigned char>(b)),
              (b >= 129 && b <= 159) || (b >= 224 && b <= 252))
        << b;
  }
}
