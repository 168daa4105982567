/*
 * Checks the text helpers and the parsing of decimal texts into Currency against fixed expected
 * results. Where a test loops over a table, the input is streamed into the failure message, so a
 * failing row names itself. The tests share no state and can run in any order.
 */
#include "platform/TextUtils.h"

#include <climits>
#include <optional>
#include <vector>

#include "platform/Currency.h"

#include <gtest/gtest.h>

#include <climits>

using namespace textutil;

TEST(TextUtils, Thousands) {
  // LLONG_MIN has no positive counterpart in 64 bits, so code that negates first would overflow on
  // the last row.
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
  // 0x95 0x5c is one CP932 character whose second byte equals a backslash; it has to come through
  // whole.
  EXPECT_EQ(stripControls(std::string_view("\x95\x5c\t\r\nx")), std::string("\x95\x5cx"));
}

TEST(TextUtils, ValueOfName) {
  const QString text =
      QStringLiteral("Host=server\r\nPATH=/data\rempty=\nkey only\nhost=second\n名前=値=x");
  // The name matches whatever its case, and the first of two matching lines wins.
  EXPECT_EQ(valueOfName(text, "host"), "server");
  EXPECT_EQ(valueOfName(text, "path"), "/data");
  EXPECT_EQ(valueOfName(text, "empty"), "");
  // A line without an equals sign gives the same empty result as a missing name.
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

// The settings' integers: decimal and the two hexadecimal forms, hexadecimal as a 32-bit
// pattern, blanks around the number; anything else is no number.
TEST(TextUtils, ParseInt32ReadsTheSettingsIntegers) {
  // $FFFFFFFF fits 32 bits and becomes -1, while decimal 2147483648 is one above INT32_MAX and is
  // refused.
  const std::vector<std::pair<const char*, std::optional<std::int32_t>>> cases = {
      {"42", 42},
      {" -7\t", -7},
      {"+3", 3},
      {"$1F", 31},
      {"0x10", 16},
      {"$FFFFFFFF", -1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"1x", std::nullopt},
      {"$", std::nullopt},
      {"1 2", std::nullopt},
      {"$100000000", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(textutil::parseInt32(text), value) << text;
}

// Decimal amounts: four places kept, the fifth rounds half away from zero; a malformed text
// is no amount, one beyond the range an overflow.
TEST(TextUtils, CurrencyParseIsExact) {
  // The raw value is the amount times 10000: -0.5 gives -5000, and 0.00005 is half a raw unit, so
  // it gives 1.
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"1234.5678", 12345678}, {" -0.5 ", -5000},     {"1.", 10000},
      {".25", 2500},           {"0.00005", 1},        {"-0.00005", -1},
      {"0.00004", 0},          {"", std::nullopt},    {".", std::nullopt},
      {"1.2.3", std::nullopt}, {"1e3", std::nullopt}, {"- 1", std::nullopt},
  };
  for (const auto& [text, raw] : cases) {
    const std::optional<Currency> v = Currency::parse(text);
    EXPECT_EQ(v.has_value(), raw.has_value()) << text;
    if (v && raw) {
      EXPECT_EQ(v->raw(), *raw) << text;
    }
  }
  EXPECT_THROW(Currency::parse("99999999999999999999"), CurrencyOverflow);
}
