#pragma once
// Properties of the two command lines: the one the host starts the wizard with, and the
// options and list file of kaldeo-export. Each check returns an empty string when all hold.
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "app/logic/CommandLine.h"
#include "cli/CliOptions.h"

namespace fuzzcheck {

namespace detail {

// The host's fields, read independently of CommandLineField: commas and the three kinds of
// line break all end a field; a final break starts no further field. A comma counts as the
// line break it becomes, so CR followed by a comma is one CR LF, one end.
inline QStringList hostFields(const QString& arg) {
  QStringList out;
  QString cur;
  for (qsizetype i = 0; i < arg.size(); ++i) {
    const QChar c = arg[i];
    if (c == u',' || c == u'\n' || c == u'\r') {
      if (c == u'\r' && i + 1 < arg.size() && (arg[i + 1] == u'\n' || arg[i + 1] == u',')) ++i;
      out << cur;
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (!cur.isEmpty()) out << cur;
  return out;
}

// Blanks, an optional sign, 1 to 19 digits, blanks; nullopt otherwise or outside [lo, hi].
inline std::optional<std::int64_t> hostNumber(const QString& field, std::int64_t lo,
                                              std::int64_t hi) {
  const auto blank = [](QChar c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\n';
  };
  qsizetype b = 0, e = field.size();
  while (b < e && blank(field[b])) ++b;
  while (e > b && blank(field[e - 1])) --e;
  bool negative = false;
  if (b < e && (field[b] == u'+' || field[b] == u'-')) negative = field[b++] == u'-';
  if (e - b < 1 || e - b > 19) return std::nullopt;
  __int128 v = 0;
  for (qsizetype i = b; i < e; ++i) {
    if (field[i] < u'0' || field[i] > u'9') return std::nullopt;
    v = v * 10 + (field[i].unicode() - u'0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace detail

// The wizard's command line: the status and every field agree with an independent reading
// of the four fields, and a line the host would write from the parsed values reads back the
// same.
inline std::string wizardCommandLine(std::string_view bytes) {
  const QStringList args = fuzzinput::arguments(bytes);
  const TCommandLineParse r = ParseCommandLine(args);
  const TCommandLine none;
  const auto same = [](const TCommandLine& a, const TCommandLine& b) {
    return a.hostWindow == b.hostWindow && a.messageNumber == b.messageNumber &&
           a.functionId == b.functionId && a.hostTargetFile == b.hostTargetFile &&
           a.hasArgument == b.hasArgument;
  };
  if (args.isEmpty()) {
    if (r.status != TCommandLineStatus::None || !same(r.line, none))
      return "no argument is not a plain start";
    return {};
  }
  if (args.size() > 1) {
    if (r.status != TCommandLineStatus::TooManyArguments || !same(r.line, none))
      return "several arguments not refused alone";
    return {};
  }
  const QStringList f = detail::hostFields(args.first());
  const auto field = [&](int n) { return n <= f.size() ? f[n - 1] : QString(); };
  const auto window = detail::hostNumber(field(1), 0, std::numeric_limits<std::uint32_t>::max());
  const auto message = detail::hostNumber(field(2), std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max());
  const auto function = detail::hostNumber(field(3), std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max());
  for (int n = 1; n <= 5; ++n) {
    if (CommandLineField(args.first(), n) != field(n))
      return "field " + std::to_string(n) + " differs";
  }
  if (!r.line.hasArgument) return "an argument not marked as given";
  if (!window || !message || !function) {
    if (r.status != TCommandLineStatus::NotNumeric) return "a broken number accepted";
    if (r.line.functionId != 0 || !r.line.hostTargetFile.isEmpty())
      return "a refused line carries a function or file";
    const bool told = window && message;
    if (told && (r.line.hostWindow != *window || r.line.messageNumber != *message))
      return "the host of a refused line is not told";
    if (!told && (r.line.hostWindow != 0 || r.line.messageNumber != 0))
      return "a host told with a broken message number";
    return {};
  }
  if (r.status != TCommandLineStatus::Host) return "a valid line refused";
  if (r.line.hostWindow != *window || r.line.messageNumber != *message ||
      r.line.functionId != *function || r.line.hostTargetFile != field(4))
    return "a field read wrongly";
  const QString again = QStringLiteral("%1,%2,%3,%4")
                            .arg(r.line.hostWindow)
                            .arg(r.line.messageNumber)
                            .arg(r.line.functionId)
                            .arg(r.line.hostTargetFile);
  const TCommandLineParse back = ParseCommandLine({again});
  if (back.status != TCommandLineStatus::Host || !same(back.line, r.line))
    return "the host's own line does not read back";
  return {};
}

// kaldeo-export's options: an accepted line is complete (every data folder has its file
// unless only checked, slots and tax in range, an operator), a refusal says how to get help,
// a password option is never accepted, and no message repeats a value: a secret placed in a
// value position never shows in the message. "--list" is left out here (it reads a file);
// its text has a check of its own.
inline std::string cliArguments(std::string_view bytes) {
  QStringList args;
  for (const QString& a : fuzzinput::arguments(bytes)) {
    if (a != QLatin1String("--list") && !a.startsWith(QLatin1String("--list="))) args << a;
  }
  const bool operatorInEnvironment = bytes.size() % 2 == 0;
  const TEnvLookup env = [&](const char* name) -> std::optional<QString> {
    if (operatorInEnvironment && std::string_view(name) == "KALDEO_OPERATOR")
      return QStringLiteral("11");
    return std::nullopt;
  };
  const TCliParseResult r = ParseCliArguments(args, env);
  const QString hint = QStringLiteral("kaldeo-export --help");
  if (!r.ok) {
    if (r.error.isEmpty() || !r.error.contains(hint)) return "a refusal without the help hint";
  } else if (!r.options.help) {
    const TCliOptions& o = r.options;
    if (o.targets.empty()) return "accepted without a data set";
    for (const TExportTarget& t : o.targets) {
      if (t.dataDir.empty()) return "a data set without its folder";
      if (!o.check && t.outFile.empty()) return "a data set without its file";
    }
    if (o.endSlot && (*o.endSlot < 0 || *o.endSlot > 15)) return "end slot out of range";
    if (o.tax && (*o.tax < 0 || *o.tax > 1)) return "tax basis out of range";
    if (o.operatorCode.trimmed().isEmpty()) return "accepted without an operator";
    if (o.host && (o.host->isEmpty() || *o.host != o.host->trimmed())) return "host not trimmed";
  }
  if (!args.isEmpty()) {
    const QString first = args.first().section(u'=', 0, 0);
    if ((first.startsWith(QLatin1String("--pass")) || first == QLatin1String("-p")) && r.ok)
      return "a password option accepted";
  }
  // The same line with a secret in one value position.
  if (args.isEmpty()) return {};
  const QString secret = QStringLiteral("秘密kanri");
  QStringList marked = args;
  QString& a = marked[static_cast<qsizetype>(static_cast<unsigned char>(bytes[0])) % marked.size()];
  if (!a.startsWith(u'-')) {
    a.prepend(secret);
  } else if (const qsizetype eq = a.indexOf(u'='); eq > 0) {
    a.insert(eq + 1, secret);
  } else {
    return {};
  }
  const TCliParseResult m = ParseCliArguments(marked, env);
  if (!m.ok && m.error.contains(secret)) return "a message repeats a value";
  return {};
}

// The list file: either a clear refusal naming the file and a line, or one export for each
// line that is neither blank nor a comment, whose folder and file are exactly bytes of that
// line (no character replaced, none lost), without blanks at either end.
inline std::string cliListFile(std::string_view bytes) {
  const QString name = QStringLiteral("一覧.txt");
  std::vector<TExportTarget> targets;
  try {
    targets = ParseListText(bytes, name);
  } catch (const std::runtime_error& e) {
    if (!QString::fromUtf8(e.what()).contains(name)) return "a refusal that does not name the file";
    return {};
  }
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const QString t = fuzzinput::utf8(line).trimmed();
    if (t.isEmpty() || t.startsWith(u'#')) continue;
    lines.push_back(line);
  }
  if (lines.size() != targets.size()) return "not one export for each line";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string dir = targets[i].dataDir.string();
    const std::string out = targets[i].outFile.string();
    if (dir.empty() || out.empty()) return "an empty path";
    const std::size_t tab = lines[i].find('\t');
    if (tab == std::string_view::npos) return "a line without a tab accepted";
    if (lines[i].substr(0, tab).find(dir) == std::string_view::npos)
      return "the folder is not the line's own bytes";
    if (lines[i].substr(tab + 1).find(out) == std::string_view::npos)
      return "the file is not the line's own bytes";
    for (const std::string& p : {dir, out}) {
      if (p.find('\0') != std::string::npos) return "a path with a NUL";
      // Decoded with a leading U+FEFF kept: QString::fromUtf8 drops it, and a blank behind it
      // would then look like one at the path's end.
      QStringDecoder keepBom(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
      const QString q = keepBom(QByteArrayView(p.data(), static_cast<qsizetype>(p.size())));
      if (q != q.trimmed()) return "a path with blanks at an end";
    }
  }
  return {};
}

}  // namespace fuzzcheck
