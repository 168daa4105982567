#include "cli/CliOptions.h"
#include "platform/EnvVars.h"
#include "platform/UsageText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

std::filesystem::path toPath(const QString& text) {
  return std::filesystem::path(QFile::encodeName(text).toStdString());
}

// Decimal integer in [lo, hi] and nothing else ("1x", " 1", "" are refused).
std::optional<int> strictInt(const QString& text, int lo, int hi) {
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  const int v = text.toInt();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// A line names two paths: sixteen megabytes are tens of thousands of data sets, more than
// any run, and still read at once.
constexpr qint64 kListFileLimit = 16 * 1024 * 1024;

QString hint() { return QStringLiteral("\n使い方は kaldeo-export --help で表示します。"); }

// The options are the ones the usage describes, so that --help, the manual pages and the
// parser cannot disagree: "--out FILE" takes a value, "--check" takes none. "-h" stays a
// short form of --help, as in most tools, without a line of its own in the usage.
const QList<QCommandLineOption>& describedOptions() {
  static const QList<QCommandLineOption> options = [] {
    QList<QCommandLineOption> list;
    for (const usage::Option& o : CliUsageDoc().options) {
      const QString name = o.names.section(u' ', 0, 0).mid(2);
      QStringList names{name};
      if (name == QStringLiteral("help")) names << QStringLiteral("h");
      list << QCommandLineOption(names, QString(), o.names.section(u' ', 1));
    }
    return list;
  }();
  return options;
}

// Every option is long. A single dash is read letter by letter, where only "h" is known, so
// that "-out" or "-x" is refused rather than taken for "--out". After a stray word the rest
// is stray too: the parser's first refusal is then the first fault of the line, and the stray
// word's place follows from how many there are.
void configure(QCommandLineParser& parser) {
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  parser.addOptions(describedOptions());
}

bool parseLine(QCommandLineParser& parser, const QStringList& args) {
  return parser.parse(QStringList{QStringLiteral("kaldeo-export")} + args);
}

// "--password", "--pass=..." and "-p" are how a password is usually given; a name is all that
// is looked at, never the value.
bool namesPassword(const QString& name) {
  return name == QStringLiteral("-p") || name.startsWith(QStringLiteral("--pass"));
}

// No message repeats a value: a mistyped option or a stray word may well be the password
// ("--PASSWORD=kanri", "kanri", "--end-slot kanri" with the number forgotten), and the message
// may end up in a log.
QString strayArgument(qsizetype number) {
  return QStringLiteral("余分な引数があります（%1 番目の引数。内容は表示しません）。").arg(number);
}

// The parser tells its faults in English only and without their place. The argument it
// refuses first is the last of the shortest beginning of the line that it refuses; a value put
// after each beginning keeps a final option that waits for its value from counting as a fault
// there, so when even the whole line is accepted that way, its last option lacks its value.
QString grammarFault(const QStringList& args) {
  bool unknown = false;
  const auto refused = [&](qsizetype count) {
    QCommandLineParser parser;
    configure(parser);
    const bool ok = parseLine(parser, args.first(count) + QStringList{QStringLiteral("x")});
    unknown = !parser.unknownOptionNames().isEmpty();
    return !ok;
  };
  if (!refused(args.size())) return QStringLiteral("%1 に値がありません。").arg(args.last());
  qsizetype lo = 1;
  qsizetype hi = args.size();
  while (lo < hi) {
    const qsizetype mid = lo + (hi - lo) / 2;
    if (refused(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  refused(lo);
  const QString name = args[lo - 1].section(u'=', 0, 0);
  if (!unknown) return QStringLiteral("%1 には値を指定できません。").arg(name);
  if (namesPassword(name))
    return QStringLiteral(
        "パスワードは引数では指定できません。\n環境変数 KALDEO_PASSWORD "
        "または標準入力で渡して下さい。");
  return QStringLiteral("不明なオプションです: %1").arg(name);
}

// One option as given, in the order of the line.
struct TGiven {
  QString name;  // without the dashes, "-h" as "help"
  QString value;
  bool separate = false;  // the value was the next argument, not "--name=value"
};

// The parser keeps the order of the options and each option's values in order, which
// together give back every --data-dir with the --out that follows it. Whether a value was
// the next argument is found on the line: each valued option is its "--name" or
// "--name=value" argument, after the arguments the options before it used.
std::vector<TGiven> givenInOrder(const QCommandLineParser& parser, const QStringList& args) {
  std::vector<TGiven> out;
  QHash<QString, QStringList> values;
  QHash<QString, qsizetype> used;
  qsizetype next = 0;
  for (const QString& name : parser.optionNames()) {
    TGiven g{name == QStringLiteral("h") ? QStringLiteral("help") : name, {}, false};
    auto it = values.find(name);
    if (it == values.end()) it = values.insert(name, parser.values(name));
    if (!it->isEmpty()) {
      g.value = it->value(used[name]++);
      const QString dashed = QStringLiteral("--") + name;
      while (next < args.size() && args[next] != dashed && !args[next].startsWith(dashed + u'='))
        ++next;
      g.separate = next >= args.size() || args[next] == dashed;
      next += g.separate ? 2 : 1;
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace

std::optional<QString> ProcessEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return QString::fromLocal8Bit(v);
}

TCliParseResult ParseCliArguments(const QStringList& args, const TEnvLookup& env) {
  TCliParseResult r;
  TCliOptions& o = r.options;
  auto fail = [&](const QString& message) {
    r.ok = false;
    r.error = message + hint();
    return r;
  };
  QCommandLineParser parser;
  configure(parser);
  if (!parseLine(parser, args)) return fail(grammarFault(args));
  if (const qsizetype stray = parser.positionalArguments().size(); stray > 0)
    return fail(strayArgument(args.size() - stray + 1));

  std::optional<QString> operatorOption;
  bool pendingDir = false;  // a --data-dir still waits for its --out
  std::optional<std::filesystem::path> listFile;
  // A check writes no file, so its data folders need no --out.
  o.check = parser.isSet(QStringLiteral("check"));

  for (const TGiven& g : givenInOrder(parser, args)) {
    const QString name = QStringLiteral("--") + g.name;
    const QString& v = g.value;
    if (g.name == QStringLiteral("help")) {
      o.help = true;
      continue;
    }
    if (g.name == QStringLiteral("version")) {
      o.version = true;
      continue;
    }
    if (g.name == QStringLiteral("check")) continue;
    if (g.name == QStringLiteral("strict")) {
      o.strict = true;
      continue;
    }
    if (g.name == QStringLiteral("standalone")) {
      o.standalone = true;
      continue;
    }
    // "--out -x.xml" is far more often an option typed where the path was forgotten than a
    // file named "-x.xml": such a path is taken only when it is meant, as "--out=-x.xml" or
    // "--out ./-x.xml".
    static const QStringList pathOptions = {QStringLiteral("data-dir"), QStringLiteral("out"),
                                            QStringLiteral("list"), QStringLiteral("report")};
    if (g.separate && pathOptions.contains(g.name) && v.startsWith(u'-'))
      return fail(QStringLiteral("%1 の値が「-」で始まっています。そのような名前のファイルは "
                                 "%1=名前 または ./名前 の形で指定して下さい。")
                      .arg(name));

    if (g.name == QStringLiteral("data-dir")) {
      if (pendingDir && !o.check)
        return fail(QStringLiteral("--data-dir の後に --out がありません。"));
      if (v.trimmed().isEmpty()) return fail(QStringLiteral("--data-dir が空です。"));
      o.targets.push_back({toPath(v), {}});
      pendingDir = true;
    } else if (g.name == QStringLiteral("out")) {
      if (!pendingDir) return fail(QStringLiteral("--out の前に --data-dir がありません。"));
      if (v.trimmed().isEmpty()) return fail(QStringLiteral("--out が空です。"));
      o.targets.back().outFile = toPath(v);
      pendingDir = false;
    } else if (g.name == QStringLiteral("end-slot")) {
      const std::optional<int> n = strictInt(v, 0, 15);
      if (!n) return fail(QStringLiteral("--end-slot は 0 から 15 の整数で指定して下さい。"));
      o.endSlot = n;
    } else if (g.name == QStringLiteral("tax")) {
      const std::optional<int> n = strictInt(v, 0, 1);
      if (!n)
        return fail(QStringLiteral("--tax は 0（税込み）または 1（税抜き）で指定して下さい。"));
      o.tax = n;
    } else if (g.name == QStringLiteral("operator")) {
      operatorOption = v;
    } else if (g.name == QStringLiteral("host")) {
      if (v.trimmed().isEmpty())
        return fail(QStringLiteral("データサーバーのコンピュータ名が設定されていません。"));
      o.host = v.trimmed();
    } else if (g.name == QStringLiteral("report")) {
      if (o.report) return fail(QStringLiteral("--report は一度だけ指定できます。"));
      if (v.trimmed().isEmpty()) return fail(QStringLiteral("--report が空です。"));
      o.report = toPath(v);
    } else if (g.name == QStringLiteral("list")) {
      if (listFile) return fail(QStringLiteral("--list は一度だけ指定できます。"));
      listFile = toPath(v);
    } else {
      // An option the usage describes but nothing here takes is no option yet.
      return fail(QStringLiteral("不明なオプションです: %1").arg(name));
    }
  }
  if (o.help || o.version) {
    r.ok = true;
    return r;
  }
  if (pendingDir && !o.check) return fail(QStringLiteral("--data-dir の後に --out がありません。"));
  if (o.standalone && o.host)
    return fail(QStringLiteral("--standalone と --host は同時に指定できません。"));
  if (listFile) {
    try {
      for (TExportTarget& t : ReadListFile(*listFile)) o.targets.push_back(std::move(t));
    } catch (const std::exception& e) {
      return fail(QString::fromUtf8(e.what()));
    }
  }
  if (o.targets.empty())
    return fail(
        QStringLiteral("出力するデータがありません。--data-dir と --out を指定して下さい。"));
  o.operatorCode =
      operatorOption ? *operatorOption : env(envvars::kOperator.name).value_or(QString());
  if (o.operatorCode.trimmed().isEmpty())
    return fail(
        QStringLiteral("オペレータコードが指定されていません。--operator または環境変数 "
                       "KALDEO_OPERATOR で指定して下さい。"));
  r.ok = true;
  return r;
}

std::vector<TExportTarget> ReadListFile(const std::filesystem::path& file) {
  const QString name = QFile::decodeName(file.c_str());
  const auto refuse = [&](const QString& text) {
    throw std::runtime_error(text.arg(name).toStdString());
  };
  // Opened without waiting (a FIFO with no writer would hold the run before the stop
  // signals could end it) and looked at through the open descriptor, so the file read is the
  // file judged: only a regular file, of a size a list can have.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) refuse(QStringLiteral("一覧ファイルを開けません: %1"));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const QString tooLarge = QStringLiteral("一覧ファイルが大きすぎます（16 MiB まで）: %1");
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(QStringLiteral("一覧ファイルを読めません: %1"));
  if (S_ISDIR(st.st_mode)) refuse(QStringLiteral("一覧ファイルがフォルダです: %1"));
  if (!S_ISREG(st.st_mode))
    refuse(QStringLiteral(
        "一覧ファイルが通常のファイルではありません（パイプや装置は読めません）: %1"));
  if (st.st_size > kListFileLimit) refuse(tooLarge);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) refuse(QStringLiteral("一覧ファイルを読めません: %1"));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is cut off at the limit, never read without end.
    if (bytes.size() > static_cast<std::size_t>(kListFileLimit)) refuse(tooLarge);
  }
  return ParseListText(bytes, name);
}

std::vector<TExportTarget> ParseListText(std::string_view bytes, const QString& name) {
  // Notepad and other Windows editors start a UTF-8 file with a byte order mark.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<TExportTarget> out;
  int number = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const QByteArray raw(line.data(), static_cast<qsizetype>(line.size()));
    const QString text = QString::fromUtf8(raw);
    // A NUL would end the path early when it is opened: another file than the one named.
    if (text.toUtf8() != raw || raw.contains('\0'))
      throw std::runtime_error(QStringLiteral("一覧ファイル %1 の %2 行目: "
                                              "UTF-8 のテキストとして読み取れません。")
                                   .arg(name)
                                   .arg(number)
                                   .toStdString());
    if (text.trimmed().isEmpty() || text.trimmed().startsWith(u'#')) continue;
    const QStringList parts = text.split(u'\t');
    if (parts.size() != 2 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty())
      throw std::runtime_error(
          QStringLiteral("一覧ファイル %1 の %2 行目: "
                         "「データフォルダ<タブ>中間ファイル」の形式ではありません。")
              .arg(name)
              .arg(number)
              .toStdString());
    out.push_back({toPath(parts[0].trimmed()), toPath(parts[1].trimmed())});
  }
  return out;
}
