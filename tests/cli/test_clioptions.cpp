// kaldeo-export's option and list-file parsing, below the program: what a refusal may show
// and what a list line may become.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>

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

// The options a line gave, as one text: two lines that mean the same give the same text.
std::string shown(const TCliParseResult& r) {
  if (!r.ok) return "refused: " + r.error.toStdString();
  const TCliOptions& o = r.options;
  std::string s;
  for (const TExportTarget& t : o.targets)
    s += "[" + t.dataDir.string() + " > " + t.outFile.string() + "] ";
  s += "slot " + (o.endSlot ? std::to_string(*o.endSlot) : std::string("-"));
  s += " tax " + (o.tax ? std::to_string(*o.tax) : std::string("-"));
  s += " operator " + o.operatorCode.toStdString();
  s += " host " + (o.host ? o.host->toStdString() : std::string("-"));
  s += " report " + (o.report ? o.report->string() : std::string("-"));
  s += o.check ? " check" : "";
  s += o.strict ? " strict" : "";
  s += o.standalone ? " standalone" : "";
  return s;
}

// Every option the usage gives a value takes it as the next argument or after "=", the same.
TEST(CliOptions, EveryValuedOptionTakesItsValueInEitherForm) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString list = dir.filePath(QStringLiteral("list.txt"));
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("/d3\t/o3.xml\n");
  file.close();
  const QStringList pair = {"--data-dir", "/d", "--out", "/o.xml"};
  struct Sample {
    QStringList before;
    QString value;
    QStringList after;
    std::string seen;  // what the value becomes in shown()
  };
  const std::map<QString, Sample> samples = {
      {"--data-dir", {{}, "/d2", {"--out", "/o2.xml"}, "[/d2 > /o2.xml]"}},
      {"--out", {{"--data-dir", "/d"}, "/o1.xml", {}, "[/d > /o1.xml]"}},
      {"--list", {{}, list, {}, "[/d3 > /o3.xml]"}},
      {"--end-slot", {pair, "7", {}, "slot 7"}},
      {"--tax", {pair, "1", {}, "tax 1"}},
      {"--operator", {pair, "22", {}, "operator 22"}},
      {"--host", {pair, "srv/3051", {}, "host srv/3051"}},
      {"--report", {pair, "/r.json", {}, "report /r.json"}},
  };
  for (const usage::Option& o : CliUsageDoc().options) {
    const QString name = o.names.section(u' ', 0, 0);
    if (o.names.section(u' ', 1).isEmpty()) continue;
    SCOPED_TRACE(name.toStdString());
    const auto sample = samples.find(name);
    ASSERT_NE(sample, samples.end()) << "no sample value";
    const Sample& c = sample->second;
    const TCliParseResult separate =
        ParseCliArguments(c.before + QStringList{name, c.value} + c.after, withOperator);
    const TCliParseResult joined =
        ParseCliArguments(c.before + QStringList{name + u'=' + c.value} + c.after, withOperator);
    EXPECT_TRUE(separate.ok) << separate.error.toStdString();
    EXPECT_EQ(shown(separate), shown(joined));
    EXPECT_NE(shown(separate).find(c.seen), std::string::npos) << shown(separate);
    // Left without its value at the end of the line, the option is named.
    const TCliParseResult bare = ParseCliArguments(c.before + QStringList{name}, withOperator);
    EXPECT_FALSE(bare.ok);
    EXPECT_TRUE(bare.error.startsWith(name + QStringLiteral(" に値がありません。")))
        << bare.error.toStdString();
  }
}

// Each --data-dir goes with the --out that follows it, and only with that one.
TEST(CliOptions, DataFoldersPairWithTheFileThatFollows) {
  const std::vector<std::pair<QStringList, std::string>> cases = {
      {{"--data-dir", "/a", "--out", "/x", "--data-dir=/b", "--out=/y"}, "[/a > /x] [/b > /y] "},
      {{"--data-dir", "/a", "--data-dir", "/b", "--out", "/x", "--out", "/y"},
       "refused: --data-dir の後に --out がありません。"},
      {{"--data-dir", "/a", "--out", "/x", "--data-dir", "/b"},
       "refused: --data-dir の後に --out がありません。"},
      {{"--out", "/x", "--data-dir", "/a"}, "refused: --out の前に --data-dir がありません。"},
      // A check writes nothing: a folder may go without its file, wherever --check stands.
      {{"--data-dir", "/a", "--data-dir", "/b", "--out", "/y", "--check"}, "[/a > ] [/b > /y] "},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    EXPECT_EQ(shown(ParseCliArguments(args, withOperator)).substr(0, expected.size()), expected);
  }
}

// A value is the argument after its option even when it looks like an option: it is neither
// taken for that option nor, as a path, for a file whose name starts with a dash.
TEST(CliOptions, AnOptionLikeValueIsTheValue) {
  TCliParseResult r = ParseCliArguments({"--data-dir", "/d", "--out", "--check"}, withOperator);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.startsWith(QStringLiteral("--out の値が「-」で始まっています。")))
      << r.error.toStdString();
  r = ParseCliArguments({"--data-dir", "/d", "--operator", "--check"}, withOperator);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.startsWith(QStringLiteral("--data-dir の後に --out がありません。")))
      << r.error.toStdString();
  r = ParseCliArguments({"--data-dir", "/d", "--operator", "--check", "--check"}, withOperator);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_TRUE(r.options.check);
  EXPECT_EQ(r.options.operatorCode, QStringLiteral("--check"));
  // Meant as a name, a leading dash is taken.
  for (const QStringList& args : {QStringList{"--data-dir", "/d", "--out=-x.xml"},
                                  QStringList{"--data-dir=-d", "--out", "./-x.xml"}}) {
    r = ParseCliArguments(args, withOperator);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.options.targets[0].outFile.string().ends_with("-x.xml"));
  }
}

// A fault of the line's form is its first one, told in Japanese, naming the option as typed
// and never a value; the parser's own English never shows.
TEST(CliOptions, FaultsOfTheLinesFormAreTheFirstOneInJapanese) {
  const QStringList pair = {"--data-dir", "/d", "--out", "/o.xml"};
  const QString unknown = QStringLiteral("不明なオプションです: ");
  const QString password = QStringLiteral("パスワードは引数では指定できません。");
  const std::vector<std::pair<QStringList, QString>> cases = {
      {pair + QStringList{"-x"}, unknown + "-x\n"},
      {pair + QStringList{"-out", "/o2.xml"}, unknown + "-out\n"},  // no short form of --out
      {pair + QStringList{"-hx"}, unknown + "-hx\n"},
      {pair + QStringList{"--bogus", "kanri"}, unknown + "--bogus\n"},
      {pair + QStringList{"--bogus=kanri", "--password", "kanri"}, unknown + "--bogus\n"},
      {pair + QStringList{"---end-slot=kanri"}, unknown + "---end-slot\n"},
      {pair + QStringList{"-p", "kanri"}, password},
      {pair + QStringList{"--passwd=kanri"}, password},
      {pair + QStringList{"--password"}, password},
      {pair + QStringList{"kanri", "--bogus"}, "余分な引数があります（5 番目の引数"},
      {pair + QStringList{"--operator", "kanri", "kanri"}, "余分な引数があります（7 番目の引数"},
      {pair + QStringList{"--", "kanri"}, "余分な引数があります（6 番目の引数"},
      {pair + QStringList{"--check=kanri"}, "--check には値を指定できません。"},
      {pair + QStringList{"--strict=kanri"}, "--strict には値を指定できません。"},
      {{"--help=kanri"}, "--help には値を指定できません。"},
      {{"-h=kanri"}, "-h には値を指定できません。"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const TCliParseResult r = ParseCliArguments(args, withOperator);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(message)) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(QStringLiteral("kanri"))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("kaldeo-export --help")));
  }
  EXPECT_TRUE(ParseCliArguments({"-h"}, withOperator).options.help);
}

// --list and --report name one file each: a second one would leave the run to the order.
TEST(CliOptions, ListAndReportAreGivenOnce) {
  const QStringList pair = {"--data-dir", "/d", "--out", "/o.xml"};
  const std::vector<std::pair<QStringList, QString>> cases = {
      {pair + QStringList{"--report", "/r1.json", "--report=/r2.json"},
       "--report は一度だけ指定できます。"},
      {{"--list", "/l1.txt", "--list=/l2.txt"}, "--list は一度だけ指定できます。"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const TCliParseResult r = ParseCliArguments(args, withOperator);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(message)) << r.error.toStdString();
  }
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
