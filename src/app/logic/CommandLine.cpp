#include "app/logic/CommandLine.h"

#include <QRegularExpression>

const char* const kBadArgumentsMessage =
    "不正な引数が渡されました。\r\rアプリケーションを強制終了します。";

QString CommandLineField(const QString& argument, int n) {
  if (n < 1) return {};
  QString text = argument;
  text.replace(QLatin1Char(','), QLatin1Char('\n'));
  // Lines end at CR LF, CR or LF alike; a final line break does not start another line.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = text.split(lineBreak);
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return n <= lines.size() ? lines.at(n - 1) : QString();
}

namespace {

// A decimal integer with an optional sign, surrounding blanks allowed; nothing else
// (no hexadecimal, no fraction, no empty field).
bool parseDecimal(const QString& field, qint64 min, qint64 max, qint64& out) {
  static const QRegularExpression decimal(QStringLiteral("^\\s*([+-]?[0-9]{1,19})\\s*$"));
  const auto m = decimal.match(field);
  if (!m.hasMatch()) return false;
  bool ok = false;
  const qint64 v = m.captured(1).toLongLong(&ok);
  if (!ok || v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

TCommandLineParse ParseCommandLine(const QStringList& arguments) {
  TCommandLineParse r;
  if (arguments.isEmpty()) return r;
  if (arguments.size() > 1) {
    r.status = TCommandLineStatus::TooManyArguments;
    return r;
  }
  const QString& arg = arguments.first();
  qint64 window = 0, message = 0, function = 0;
  const bool windowOk =
      parseDecimal(CommandLineField(arg, 1), 0, std::numeric_limits<std::uint32_t>::max(), window);
  const bool messageOk =
      parseDecimal(CommandLineField(arg, 2), std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max(), message);
  const bool functionOk =
      parseDecimal(CommandLineField(arg, 3), std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max(), function);
  if (!windowOk || !messageOk || !functionOk) {
    r.status = TCommandLineStatus::NotNumeric;
    // The message number may be the broken field; the host is told only when it is known.
    if (windowOk && messageOk) {
      r.line.hostWindow = static_cast<std::uint32_t>(window);
      r.line.messageNumber = static_cast<std::int32_t>(message);
    }
    r.line.hasArgument = true;
    return r;
  }
  r.status = TCommandLineStatus::Host;
  r.line.hostWindow = static_cast<std::uint32_t>(window);
  r.line.messageNumber = static_cast<std::int32_t>(message);
  r.line.functionId = static_cast<std::int32_t>(function);
  r.line.hostTargetFile = CommandLineField(arg, 4);
  r.line.hasArgument = true;
  return r;
}
