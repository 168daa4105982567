#include "platform/Cp932.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

struct RoundTrip {
  const char* name;
  QString text;
  std::string cp932;
};

class Cp932RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Cp932RoundTrip, EncodesAndDecodesExactly) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(cp932::encode(c.text), c.cp932);
  EXPECT_EQ(cp932::decode(c.cp932), c.text);
}

// The bytes where the SHIFT_JIS table differs from Windows (0x5C, 0x7E, 0x8160) come first.
INSTANTIATE_TEST_SUITE_P(
    Table, Cp932RoundTrip,
    ::testing::Values(RoundTrip{"backslash", QStringLiteral("\\"), bytes({0x5C})},
                      RoundTrip{"tilde", QStringLiteral("~"), bytes({0x7E})},
                      RoundTrip{"fullwidth_tilde", QString(QChar(0xFF5E)), bytes({0x81, 0x60})},
                      RoundTrip{"circled_one", QStringLiteral("①"), bytes({0x87, 0x40})},
                      RoundTrip{"taka", QStringLiteral("髙"), bytes({0xFB, 0xFC})},
                      RoundTrip{"hyou", QStringLiteral("表"), bytes({0x95, 0x5C})},
                      RoundTrip{"so", QStringLiteral("ソ"), bytes({0x83, 0x5C})},
                      RoundTrip{"halfwidth_a", QStringLiteral("ｱ"), bytes({0xB1})},
                      RoundTrip{"halfwidth_handakuten", QStringLiteral("ﾟ"), bytes({0xDF})},
                      RoundTrip{"dash", QString(QChar(0x2015)), bytes({0x81, 0x5C})},
                      RoundTrip{"fullwidth_minus", QString(QChar(0xFF0D)), bytes({0x81, 0x7C})},
                      RoundTrip{"user_defined_area", QString(QChar(0xE000)), bytes({0xF0, 0x40})},
                      RoundTrip{"mixed", QStringLiteral("ABC株式会社 C:\\data"),
                                std::string("ABC") +
                                    bytes({0x8A, 0x94, 0x8E, 0xAE, 0x89, 0xEF, 0x8E, 0xD0}) +
                                    " C:\\data"},
                      RoundTrip{"empty", QString(), std::string()}),
    [](const auto& info) { return std::string(info.param.name); });

// Doubly coded characters decode to one character and come back in Windows' own form.
TEST(Cp932, DoublyCodedCharactersReencodeInWindowsForm) {
  struct Case {
    std::string in;
    QString text;
    std::string out;
  };
  const std::vector<Case> cases = {
      {bytes({0xEE, 0xE0}), QStringLiteral("髙"), bytes({0xFB, 0xFC})},
      {bytes({0x87, 0x90}), QStringLiteral("≒"), bytes({0x81, 0xE0})},
      {bytes({0xFA, 0x4A}), QStringLiteral("Ⅰ"), bytes({0x87, 0x54})},
      {bytes({0xEE, 0xF9}), QString(QChar(0xFFE2)), bytes({0x81, 0xCA})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp932::decode(c.in), c.text);
    EXPECT_EQ(cp932::encode(cp932::decode(c.in)), c.out);
  }
}

// Every two-byte code: either it is not a character, or it round-trips byte for byte, or it is
// one of the 398 codes CP932 assigns twice (NEC-selected IBM extensions ED/EE, IBM extensions
// FA-FC duplicating NEC row 13 or JIS, NEC row 13 duplicating JIS), whose canonical form
// decodes to the same character.
TEST(Cp932, EveryTwoByteCodeRoundTripsOrIsAKnownDuplicate) {
  int single = 0;
  int duplicates = 0;
  std::set<int> duplicateLeads;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!cp932::isLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string in = bytes({lead, trail});
      const auto text = cp932::tryDecode(in);
      if (!text) continue;
      ASSERT_EQ(text->size(), 1) << std::hex << lead << trail;
      const std::string out = cp932::encode(*text);
      if (out == in) {
        ++single;
      } else {
        ++duplicates;
        duplicateLeads.insert(lead);
        EXPECT_EQ(cp932::decode(out), *text);
      }
    }
  }
  EXPECT_EQ(duplicates, 398);
  EXPECT_EQ(duplicateLeads, (std::set<int>{0x87, 0xED, 0xEE, 0xFA}));
  EXPECT_GT(single, 7000);
  // Single bytes: ASCII and the half-width katakana round-trip.
  for (int b = 0; b <= 0xDF; ++b) {
    if (b >= 0x80 && b < 0xA1) continue;
    const std::string in = bytes({b});
    EXPECT_EQ(cp932::encode(cp932::decode(in)), in) << b;
  }
}

TEST(Cp932, UnencodableTextIsAnErrorNamingTheCharacter) {
  struct Case {
    QString text;
    std::size_t offset;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("ab😀c"), 2, "U+1f600"},
      {QStringLiteral("café"), 3, "U+00e9"},
      // glibc maps these look-alikes one way only; they would come back as other characters.
      {QString(QChar(0x00A5)), 0, "U+00a5"},
      {QStringLiteral("x") + QChar(0x301C), 1, "U+301c"},
      {QString(QChar(0x2212)), 0, "U+2212"},
      {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), 1, "U+d800"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(cp932::canEncode(c.text));
    EXPECT_FALSE(cp932::tryEncode(c.text).has_value());
    try {
      cp932::encode(c.text);
      ADD_FAILURE() << "no error for " << c.shown;
    } catch (const Cp932Error& e) {
      EXPECT_EQ(e.offset(), c.offset) << c.shown;
      EXPECT_NE(std::string(e.what()).find(c.shown), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.text.toStdString().substr(0, 1)), std::string::npos);
    }
  }
}

TEST(Cp932, UndecodableBytesAreAnErrorNamingTheOffset) {
  struct Case {
    std::string in;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {bytes({'a', 'b', 0x95}), 2},          // lone lead byte at the end
      {bytes({'a', 0x80}), 1},               // 0x80 is not a character
      {bytes({0xA0}), 0},                    // nor is 0xA0
      {bytes({0xFD, 'x'}), 0},               // nor 0xFD-0xFF
      {bytes({0x82, 0xA0, 0x81, 0x20}), 2},  // lead byte with an invalid trail byte
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(cp932::tryDecode(c.in).has_value());
    try {
      cp932::decode(c.in);
      ADD_FAILURE() << "no error at " << c.offset;
    } catch (const Cp932Error& e) {
      EXPECT_EQ(e.offset(), c.offset);
      EXPECT_NE(std::string(e.what()).find("オフセット " + std::to_string(c.offset)),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(Cp932, AnErrorLeavesNoStateForTheNextCall) {
  EXPECT_FALSE(cp932::tryDecode(bytes({0x95})).has_value());
  EXPECT_EQ(cp932::decode(bytes({0x5C})), QStringLiteral("\\"));
  EXPECT_FALSE(cp932::canEncode(QStringLiteral("😀")));
  EXPECT_EQ(cp932::encode(QStringLiteral("表")), bytes({0x95, 0x5C}));
}

TEST(Cp932, LongTextsConvertCompletely) {
  QString text;
  for (int i = 0; i < 20000; ++i) text += QStringLiteral("表a");
  const std::string enc = cp932::encode(text);
  EXPECT_EQ(enc.size(), 60000u);
  EXPECT_EQ(cp932::decode(enc), text);
}

TEST(Cp932, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        const QString s = QStringLiteral("表ソ髙①%1").arg(i * 4 + t);
        if (cp932::decode(cp932::encode(s)) != s) ++failures[t];
        if (cp932::tryDecode(bytes({0x95})).has_value()) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// The lenient decode keeps every character that decodes and marks each byte that does not,
// so that a damaged name still shows its readable part.
TEST(Cp932, LenientDecodeKeepsWhatDecodes) {
  const std::vector<std::pair<std::string, QString>> cases = {
      {"\x8A\x94\x8E\xAE", QStringLiteral("株式")},
      {"A\x80"
       "B",
       QStringLiteral("A\uFFFDB")},
      {"\x8A\x94\x8E", QStringLiteral("株\uFFFD")},       // cut in the middle of a character
      {"\x81\x20\x8E\xAE", QStringLiteral("\uFFFD 式")},  // a lead byte before a blank
      {"", QString()},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(cp932::decodeLenient(bytes), text) << bytes;
}

}  // namespace
