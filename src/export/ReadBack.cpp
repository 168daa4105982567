/*
 * Checks a written file against the content it was meant to carry, and fetches the client name
 * from a file already on disk. CompareWrittenFile decodes the bytes, has readFile collect the
 * parsed texts into a ReadContent, then walks that beside the expected content and stops at the
 * first difference. Both ways in rely on UnescapeOnce, because the texts are escaped twice in the
 * file and the XML reader removes only one layer. The tamper hook is the one piece of state kept
 * between calls.
 */
#include "export/ReadBack.h"

#include <QFile>
#include <QXmlStreamReader>

#include "platform/Cp932.h"

namespace {

// The static local is built on first use and handed out by reference, so the setter and the getter
// at the end work on the same hook.
std::function<void(const std::filesystem::path&)>& tamperHook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// A text the builder escaped comes back from the XML reader with every & < > " ' still in
// entity form; one that does not (the double escaping lost on the way) is shown as it was
// read, marked, so that it compares unequal and the message shows it.
QString escapedText(const QString& read) {
  if (std::optional<QString> s = UnescapeOnce(read)) return *s;
  return QStringLiteral("%1（エスケープされていない文字を含む）").arg(read);
}

// Everything is kept as unescaped text, balances included, so "0" and "00" would count as
// different. A field whose element is absent stays empty and matches only an expected empty text.
struct ReadAccount {
  QString count, code, name, zandaka;
  struct Sub {
    QString count, code, name, zandaka;
  };
  std::vector<Sub> subs;
};

struct ReadContent {
  QString clientName;
  // Tells a missing name element from one that is present but empty.
  bool haveClient = false;
  std::vector<ReadAccount> accounts;
};

// Reads the parts of the file the comparison needs; the reader's error text when the file
// is no well-formed document.
QString readFile(const QString& text, ReadContent& out) {
  QXmlStreamReader xml(text);
  // Names of the open elements, outermost first. The parent checks depend on it, so every push
  // needs exactly one pop.
  QStringList path;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType t = xml.readNext();
    if (t == QXmlStreamReader::StartElement) {
      const QString name = xml.name().toString();
      path.push_back(name);
      const QString parent = path.size() >= 2 ? path[path.size() - 2] : QString();
      // Call it only while the reader stands on the start element, since the attributes belong to
      // the current token.
      auto count = [&] {
        return escapedText(xml.attributes().value(QStringLiteral("Count")).toString());
      };
      // The start element opens a record and the field elements after it fill the last one, so the
      // vectors keep document order, which CompareWrittenFile relies on.
      if (name == QLatin1String("KANJYOKAMOKU") && parent == QLatin1String("DATA")) {
        out.accounts.push_back({count(), {}, {}, {}, {}});
      } else if (name == QLatin1String("HOJYOKAMOKU") && parent == QLatin1String("KANJYOKAMOKU") &&
                 !out.accounts.empty()) {
        out.accounts.back().subs.push_back({count(), {}, {}, {}});
      } else if (name.startsWith(QLatin1String("KANJYOKAMOKU_")) ||
                 name.startsWith(QLatin1String("HOJYOKAMOKU_")) ||
                 (name == QLatin1String("KOMONSAKINAME") && parent == QLatin1String("BASIC"))) {
        // readElementText also consumes the end tag, so the loop sees no EndElement for this name
        // and the path is popped here. Without that, later parent checks would look at the wrong
        // level.
        const QString value = escapedText(xml.readElementText());
        path.pop_back();
        if (name == QLatin1String("KOMONSAKINAME")) {
          out.clientName = value;
          out.haveClient = true;
          continue;
        }
        // A field ahead of the first account has no record to go to, and back() on an empty vector
        // is undefined.
        if (out.accounts.empty()) continue;
        ReadAccount& a = out.accounts.back();
        if (name == QLatin1String("KANJYOKAMOKU_CODE")) a.code = value;
        if (name == QLatin1String("KANJYOKAMOKU_NAME")) a.name = value;
        if (name == QLatin1String("KANJYOKAMOKU_ZANDAKA")) a.zandaka = value;
        if (a.subs.empty()) continue;
        ReadAccount::Sub& s = a.subs.back();
        if (name == QLatin1String("HOJYOKAMOKU_CODE")) s.code = value;
        if (name == QLatin1String("HOJYOKAMOKU_NAME")) s.name = value;
        if (name == QLatin1String("HOJYOKAMOKU_ZANDAKA")) s.zandaka = value;
      }
    } else if (t == QXmlStreamReader::EndElement) {
      if (!path.isEmpty()) path.pop_back();
    }
  }
  // atEnd() is also true after an error, so only this check tells a broken document from a
  // complete one. The output may be partly filled by then.
  if (xml.hasError()) {
    return QStringLiteral("%1行目: %2").arg(xml.lineNumber()).arg(xml.errorString());
  }
  return {};
}

// The three texts go in through one arg() call. Chained calls would also substitute into a "%3"
// that happens to stand inside an expected name.
QString differs(const QString& what, const QString& expected, const QString& found) {
  return QStringLiteral("%1が違います（書き込んだ値「%2」、読み戻した値「%3」）。")
      .arg(what, expected, found);
}

}  // namespace

// Makes one pass and does not scan its own output, so exactly one layer is removed. For
// "A&amp;lt;B", "&amp;" matches at index 1, "&" is appended and i moves to 6, then "lt;B" is
// copied: the result is "A&lt;B".
std::optional<QString> UnescapeOnce(const QString& text) {
  static const std::pair<QLatin1String, QChar> kEntities[] = {
      {QLatin1String("&amp;"), u'&'},   {QLatin1String("&lt;"), u'<'},
      {QLatin1String("&gt;"), u'>'},    {QLatin1String("&quot;"), u'"'},
      {QLatin1String("&apos;"), u'\''},
  };
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    if (c == u'<' || c == u'>' || c == u'"' || c == u'\'') return std::nullopt;
    if (c != u'&') {
      out += c;
      ++i;
      continue;
    }
    bool matched = false;
    for (const auto& [entity, ch] : kEntities) {
      if (QStringView(text).mid(i).startsWith(entity)) {
        out += ch;
        i += entity.size();
        matched = true;
        break;
      }
    }
    // Numeric references such as "&#38;" end here too.
    if (!matched) return std::nullopt;
  }
  return out;
}

std::optional<QString> ReadClientName(const std::filesystem::path& file) {
  QFile f(QFile::decodeName(file.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // The name stands in BASIC, at the head of the file: the accounts after it can be many.
  const QByteArray head = f.read(64 * 1024);
  // The cut at 65536 bytes can split a two-byte character, hence the lenient decoding here.
  const QString text = cp932::decodeLenient(std::string_view(head.constData(), head.size()));
  QXmlStreamReader xml(text);
  QStringList path;
  // The cut may also leave the XML incomplete. That does not matter when the name closes before
  // it, as the function returns at once; otherwise the reader's error ends the loop.
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType t = xml.readNext();
    if (t == QXmlStreamReader::StartElement) {
      path.push_back(xml.name().toString());
      if (path.size() >= 2 && path.back() == QLatin1String("KOMONSAKINAME") &&
          path[path.size() - 2] == QLatin1String("BASIC")) {
        const QString value = xml.readElementText();
        if (xml.hasError()) return std::nullopt;
        // A name that is not in the builder's escaped form is returned as read, not reported as
        // absent.
        return UnescapeOnce(value).value_or(value);
      }
    } else if (t == QXmlStreamReader::EndElement && !path.isEmpty()) {
      path.pop_back();
    }
  }
  return std::nullopt;
}

QString CompareWrittenFile(const QByteArray& fileBytes, const TWrittenContent& expected) {
  const std::optional<QString> text =
      cp932::tryDecode(std::string_view(fileBytes.constData(), fileBytes.size()));
  if (!text) return QStringLiteral("ファイルをShift_JISの文字として読み取れません。");
  ReadContent got;
  if (const QString error = readFile(*text, got); !error.isEmpty())
    return QStringLiteral("XMLとして読み取れません（%1）。").arg(error);
  if (!got.haveClient) return QStringLiteral("顧問先名(KOMONSAKINAME)がありません。");
  if (got.clientName != expected.clientName)
    return differs(QStringLiteral("顧問先名"), expected.clientName, got.clientName);
  // The loop below indexes the expected accounts by the position read, so the sizes must agree
  // first.
  if (got.accounts.size() != expected.accounts.size()) {
    return QStringLiteral("科目の件数が違います（書き込んだ件数 %1、読み戻した件数 %2）。")
        .arg(expected.accounts.size())
        .arg(got.accounts.size());
  }
  // Accounts are paired by position, not by code, so two swapped accounts are a difference. Count
  // starts at 1: the entry at i = 0 must carry "1".
  for (std::size_t i = 0; i < got.accounts.size(); ++i) {
    const TWrittenAccount& e = expected.accounts[i];
    const ReadAccount& g = got.accounts[i];
    const QString where = QStringLiteral("%1件目の科目（科目ｺｰﾄﾞ:%2）の").arg(i + 1).arg(e.code);
    if (g.count != QString::number(i + 1))
      return differs(where + QStringLiteral("番号(Count)"), QString::number(i + 1), g.count);
    if (g.code != e.code) return differs(where + QStringLiteral("コード"), e.code, g.code);
    if (g.name != e.name) return differs(where + QStringLiteral("科目名"), e.name, g.name);
    if (g.zandaka != e.zandaka)
      return differs(where + QStringLiteral("残高"), e.zandaka, g.zandaka);
    if (g.subs.size() != e.subs.size()) {
      return QStringLiteral("%1補助科目の件数が違います（書き込んだ件数 %2、読み戻した件数 %3）。")
          .arg(where)
          .arg(e.subs.size())
          .arg(g.subs.size());
    }
    // Sub-account numbering starts again at 1 within each account.
    for (std::size_t j = 0; j < g.subs.size(); ++j) {
      const TWrittenSubAccount& es = e.subs[j];
      const ReadAccount::Sub& gs = g.subs[j];
      const QString subWhere =
          QStringLiteral("科目ｺｰﾄﾞ:%1-%2（%3件目の補助）の").arg(e.code, es.code).arg(j + 1);
      if (gs.count != QString::number(j + 1))
        return differs(subWhere + QStringLiteral("番号(Count)"), QString::number(j + 1), gs.count);
      if (gs.code != es.code) return differs(subWhere + QStringLiteral("コード"), es.code, gs.code);
      if (gs.name != es.name) return differs(subWhere + QStringLiteral("補助名"), es.name, gs.name);
      if (gs.zandaka != es.zandaka)
        return differs(subWhere + QStringLiteral("残高"), es.zandaka, gs.zandaka);
    }
  }
  return {};
}

void SetReadBackTamperHook(std::function<void(const std::filesystem::path&)> hook) {
  tamperHook() = std::move(hook);
}

// The hook may be empty; test it before calling, as an empty std::function throws.
const std::function<void(const std::filesystem::path&)>& ReadBackTamperHook() {
  return tamperHook();
}
