// kaldeo-export's option and list-file parsing, below the program: what a refusal may show
// and what a list line may become.
#include <gtest/gtest.h>

#include "cli/CliOptions.h"
#include "platform/UsageText.h"

namespace {

std::optional<QString> withOperator(const char* name) {
  if (std::string_view(name) == "KALDEO_OPERATOR") return QStringLiteral("11");
  return std::nullopt;
}

// Found by fuzzing: the messages about --end-slot and --tax repeated the value, which may
// be the password typed where the number was forgotten, into a terminal log.
TEST(CliOptions, ARefusedValueIsNeverRepeated) {
  const QString secret = QStringLiteral("kanri");
  const QList<QStringList> lines = {
      {"--data-dir", "/d", "--out", "/o.xml", "--end-slot", secret},
      {"--data-dir", "/d", "--out", "/o.xml", "--end-slot=" + secret},
      {"--data-dir", "/d", "--out", "/o.xml", "--tax", secret},
      {"--data-dir", "/d", "--out", "/o.xml", "--tax=" + secret},
      {"--data-dir", "/d", "--out", "/o.xml", secret},
      {"--PASSWORD=" + secret},
  };
  for (const QStringList& args : lines) {
    const TCliParseResult r = ParseCliArguments(args, withOperator);
    EXPECT_FALSE(r.ok) << args.join(' ').toStdString();
    EXPECT_FALSE(r.error.contains(secret)) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("--help"))) << r.error.toStdString();
  }
  // The option itself is still named.
  EXPECT_TRUE(ParseCliArguments({"--data-dir", "/d", "--out", "/o", "--tax", "2"}, withOperator)
                  .error.contains(QStringLiteral("--tax")));
}

// The connection comes from --host, --standalone or the desk's settings: never from both
// options at once, which would leave the run's mode to the order of the words.
TEST(CliOptions, HostAndStandaloneExcludeEachOther) {
  const QStringList base = {"--data-dir", "/d", "--out", "/o.xml"};
  TCliParseResult r = ParseCliArguments(base + QStringList{"--standalone"}, withOperator);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_TRUE(r.options.standalone);
  EXPECT_FALSE(r.options.host);
  r = ParseCliArguments(base, withOperator);
  EXPECT_FALSE(r.options.standalone);
  r = ParseCliArguments(base + QStringList{"--standalone", "--host", "srv/3051"}, withOperator);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.contains(QStringLiteral("--standalone と --host"))) << r.error.toStdString();
}

TEST(CliOptions, ListLinesBecomeExactlyTheirPaths) {
  const auto targets = ParseListText(
      "\xEF\xBB\xBF# 一覧\r\n/d/データ\t/tmp/出力.xml\r\n\r\n  /d/0002 \t /tmp/0002.xml\n",
      QStringLiteral("l.txt"));
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].dataDir, std::filesystem::path("/d/データ"));  // no byte order mark
  EXPECT_EQ(targets[0].outFile, std::filesystem::path("/tmp/出力.xml"));
  EXPECT_EQ(targets[1].dataDir, std::filesystem::path("/d/0002"));
  EXPECT_EQ(targets[1].outFile, std::filesystem::path("/tmp/0002.xml"));
}

// Found by fuzzing: a line in another encoding became a path with replacement characters,
// and a NUL cut the path short when it was opened; both are refused, naming file and line.
TEST(CliOptions, ListLinesThatAreNoUtf8TextAreRefused) {
  const std::string lines[] = {
      std::string("/d/0001\t/tmp/a.xml\n/d/\x83\x66\x81[\x83^\t/tmp/b.xml\n"),  // CP932 folder
      std::string("/d/0001\t/tmp/a.xml\n/d/0001\0/../x\t/tmp/b.xml\n", 44),
  };
  for (const std::string& text : lines) {
    try {
      ParseListText(text, QStringLiteral("l.txt"));
      FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
      const QString message = QString::fromUtf8(e.what());
      EXPECT_TRUE(message.contains(QStringLiteral("l.txt の 2 行目"))) << e.what();
      EXPECT_TRUE(message.contains(QStringLiteral("UTF-8"))) << e.what();
    }
  }
}

}  // namespace

// Every option --help and the manual pages describe is one the parser knows, and each has its
// English text beside the Japanese one.
TEST(CliUsageText, EveryDescribedOptionIsKnownAndHasBothLanguages) {
  const usage::Doc& doc = CliUsageDoc();
  ASSERT_FALSE(doc.options.empty());
  for (const usage::Option& o : doc.options) {
    const QString name = o.names.section(u' ', 0, 0);
    const TCliParseResult r = ParseCliArguments({name}, [](const char*) { return std::nullopt; });
    EXPECT_FALSE(r.error.contains(QStringLiteral("不明なオプション"))) << name.toStdString();
    EXPECT_FALSE(o.text.ja.isEmpty()) << name.toStdString();
    EXPECT_FALSE(o.text.en.isEmpty()) << name.toStdString();
    EXPECT_TRUE(CliUsage().contains(o.names)) << name.toStdString();
  }
}
