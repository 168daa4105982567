#include "platform/UsageText.h"

#include <QStringList>

namespace usage {
namespace {

constexpr int kOptionColumn = 19;  // "  " + names padded to 17

// roff reads a backslash as an escape and a line starting with '.' or '\'' as a request;
// a '-' in an option name is a minus sign, not a hyphen that may be broken or typeset.
// Japanese has no spaces to break a line at: every CJK character is followed by a break
// point (\:) that prints nothing, so that lines break as Japanese text does.
QString roffText(const QString& s) {
  QString out;
  out.reserve(s.size() * 2);
  for (const QChar c : s) {
    if (c.isHighSurrogate()) {
      out += c;  // its pair follows
    } else if (c.unicode() >= 0x2E80) {
      out += c;
      out += QStringLiteral("\\:");
    } else if (c == u'\\') {
      out += QStringLiteral("\\e");
    } else if (c == u'-') {
      out += QStringLiteral("\\-");
    } else {
      out += c;
    }
  }
  if (out.startsWith(u'.') || out.startsWith(u'\'')) out.prepend(QStringLiteral("\\&"));
  return out;
}

// Paragraphs of a text: blank lines part them; the lines of one paragraph stay lines.
QString roffParagraphs(const QString& text) {
  QString out;
  bool first = true;
  bool inParagraph = false;
  for (const QString& line : text.split(u'\n')) {
    if (line.trimmed().isEmpty()) {
      inParagraph = false;
      continue;
    }
    if (!inParagraph) {
      if (!first) out += QStringLiteral(".PP\n");
      first = false;
      inParagraph = true;
    } else {
      out += QStringLiteral(".br\n");
    }
    out += roffText(line.trimmed()) + u'\n';
  }
  return out;
}

QString upper(const QString& s, Lang lang) { return lang == Lang::English ? s.toUpper() : s; }

}  // namespace

QString helpText(const Doc& doc) {
  QString out;
  const QString lead = QStringLiteral("使い方: ");
  for (std::size_t i = 0; i < doc.synopsis.size(); ++i) {
    const QString& args = doc.synopsis[i].ja;
    out += (i == 0 ? lead : QString(8, u' ')) + doc.program +
           (args.isEmpty() ? QString() : QStringLiteral(" ")) + args + u'\n';
  }
  out += u'\n' + doc.description.ja + u'\n';
  if (!doc.options.empty()) out += u'\n';
  for (const Option& o : doc.options) {
    const QStringList lines = o.text.ja.split(u'\n');
    QString head = QStringLiteral("  ") + o.names;
    head += head.size() < kOptionColumn - 1 ? QString(kOptionColumn - head.size(), u' ')
                                            : QStringLiteral("\n") + QString(kOptionColumn, u' ');
    out += head + lines.first() + u'\n';
    for (qsizetype i = 1; i < lines.size(); ++i)
      out += QString(kOptionColumn, u' ') + lines[i] + u'\n';
  }
  for (const Section& s : doc.sections) out += u'\n' + s.body.ja + u'\n';
  return out;
}

QString manPage(const Doc& doc, Lang lang, const QString& version, const QString& date) {
  const bool ja = lang == Lang::Japanese;
  QString out;
  out += QStringLiteral(".TH \"%1\" 1 \"%2\" \"%3 %4\" \"%5\"\n")
             .arg(doc.program.toUpper(), date, doc.program, version,
                  ja ? QStringLiteral("ユーザーコマンド") : QStringLiteral("User Commands"));
  // Japanese lines are filled but not justified: spreading a line of CJK characters by its few
  // spaces would leave wide gaps.
  if (ja) out += QStringLiteral(".ad l\n");
  out += QStringLiteral(".nh\n");  // an option or a path broken by a hyphen reads wrongly
  out += QStringLiteral(".SH %1\n").arg(ja ? QStringLiteral("名前") : QStringLiteral("NAME"));
  out += roffText(doc.program) + QStringLiteral(" \\- ") + roffText(doc.summary.in(lang)) + u'\n';
  out += QStringLiteral(".SH %1\n").arg(ja ? QStringLiteral("書式") : QStringLiteral("SYNOPSIS"));
  for (std::size_t i = 0; i < doc.synopsis.size(); ++i) {
    if (i > 0) out += QStringLiteral(".br\n");
    out += QStringLiteral("\\fB") + roffText(doc.program) + QStringLiteral("\\fR");
    if (!doc.synopsis[i].in(lang).isEmpty()) out += u' ' + roffText(doc.synopsis[i].in(lang));
    out += u'\n';
  }
  out +=
      QStringLiteral(".SH %1\n").arg(ja ? QStringLiteral("説明") : QStringLiteral("DESCRIPTION"));
  out += roffParagraphs(doc.description.in(lang));
  if (!doc.options.empty()) {
    out += QStringLiteral(".SH %1\n")
               .arg(ja ? QStringLiteral("オプション") : QStringLiteral("OPTIONS"));
    for (const Option& o : doc.options) {
      const qsizetype space = o.names.indexOf(u' ');
      const QString name = space < 0 ? o.names : o.names.left(space);
      const QString value = space < 0 ? QString() : o.names.mid(space + 1);
      out += QStringLiteral(".TP\n\\fB") + roffText(name) + QStringLiteral("\\fR");
      if (!value.isEmpty())
        out += QStringLiteral(" \\fI") + roffText(value) + QStringLiteral("\\fR");
      out += u'\n';
      // One paragraph: the help's line breaks only fit its column.
      QStringList words;
      for (const QString& line : o.text.in(lang).split(u'\n')) words << line.trimmed();
      out += roffText(words.join(ja ? QString() : QStringLiteral(" "))) + u'\n';
    }
  }
  for (const Section& s : doc.sections) {
    out += QStringLiteral(".SH \"%1\"\n").arg(roffText(upper(s.title.in(lang), lang)));
    out += roffParagraphs(s.body.in(lang));
  }
  return out;
}

}  // namespace usage
