#include "platform/UsageText.h"

#include <gtest/gtest.h>

namespace {

usage::Doc sample(const QString& option, const QString& ja, const QString& en) {
  usage::Doc d;
  d.program = QStringLiteral("prog");
  d.summary = {QStringLiteral("要約"), QStringLiteral("summary")};
  d.synopsis = {{QStringLiteral("[オプション]"), QStringLiteral("[OPTION...]")}};
  d.description = {QStringLiteral("説明"), QStringLiteral("Text.")};
  d.options = {{option, {ja, en}}};
  return d;
}

// What roff would read as a request or an escape is written so that it prints as it stands;
// Japanese gets a break point after each character, never inside a surrogate pair.
TEST(UsageText, ManPageEscapesWhatRoffWouldRead) {
  struct Case {
    QString en;
    QString expected;  // the option's line in the English page
  };
  const std::vector<Case> cases = {
      {QStringLiteral(".starts with a dot"), QStringLiteral("\\&.starts with a dot")},
      {QStringLiteral("'starts with a quote"), QStringLiteral("\\&'starts with a quote")},
      {QStringLiteral("a\\b"), QStringLiteral("a\\eb")},
      {QStringLiteral("use --out"), QStringLiteral("use \\-\\-out")},
  };
  for (const Case& c : cases) {
    const QString page =
        usage::manPage(sample(QStringLiteral("--x"), QStringLiteral("ja"), c.en),
                       usage::Lang::English, QStringLiteral("1.0"), QStringLiteral("2026-12-14"));
    EXPECT_TRUE(page.contains(QStringLiteral("\n") + c.expected + QStringLiteral("\n")))
        << c.en.toStdString() << "\n"
        << page.toStdString();
  }
  const QString ja = usage::manPage(
      sample(QStringLiteral("--file FILE"), QStringLiteral("帳簿𠮷\nです"), QStringLiteral("en")),
      usage::Lang::Japanese, QStringLiteral("1.0"), QStringLiteral("2026-12-14"));
  EXPECT_TRUE(ja.contains(QStringLiteral("\\fB\\-\\-file\\fR \\fIFILE\\fR\n")));
  EXPECT_TRUE(ja.contains(QStringLiteral("帳\\:簿\\:𠮷\\:で\\:す\\:\n"))) << ja.toStdString();
  EXPECT_TRUE(ja.contains(QStringLiteral(".ad l\n")));
  EXPECT_TRUE(ja.startsWith(QStringLiteral(".TH \"PROG\" 1 \"2026-12-14\" \"prog 1.0\"")));
}

// --help: the options in one column; a long option takes a line of its own.
TEST(UsageText, HelpAlignsTheOptions) {
  usage::Doc d = sample(QStringLiteral("--a"), QStringLiteral("一\n二"), QStringLiteral("x"));
  d.options.push_back({QStringLiteral("--a-very-long-name X"), {QStringLiteral("長い"), {}}});
  EXPECT_EQ(usage::helpText(d).toStdString(),
            "使い方: prog [オプション]\n"
            "\n"
            "説明\n"
            "\n"
            "  --a              一\n"
            "                   二\n"
            "  --a-very-long-name X\n"
            "                   長い\n");
}

}  // namespace
