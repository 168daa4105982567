#pragma once
// Properties of the XML builder and of the DATA block written with it. The written bytes are
// decoded with the project's own CP932 codec and parsed again with libxml2: every text must
// come back as the builder's escaped form, and that form unescaped once is the text given.
// A text the file cannot hold must be refused with EXmlSaveError, never written as a
// character reference or altered.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "export/DataBlock.h"
#include "export/ExportError.h"
#include "export/ReadBack.h"
#include "export/XmlSaveDoc.h"
#include "platform/Cp932.h"
#include "platform/Currency.h"

namespace fuzzcheck {

namespace detail {

inline bool xmlCharacters(const QString& s) {
  for (const char32_t c : s.toUcs4()) {
    const bool ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                    (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!ok) return false;
  }
  // A lone surrogate becomes U+FFFD in toUcs4; it is no character of the text.
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate() && (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())) return false;
    if (s[i].isLowSurrogate() && (i == 0 || !s[i - 1].isHighSurrogate())) return false;
  }
  return true;
}

struct XmlDocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using ParsedXml = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// The written bytes, decoded by our codec (not by libxml2's iconv handler that wrote them)
// and parsed as UTF-8; null with why when that fails.
inline ParsedXml parseWritten(const QByteArray& bytes, bool cp932Text, std::string& why) {
  QByteArray utf8;
  if (cp932Text) {
    const auto text = cp932::tryDecode(std::string_view(bytes.constData(), bytes.size()));
    if (!text) {
      why = "the file is not CP932";
      return nullptr;
    }
    utf8 = text->toUtf8();
  } else {
    utf8 = bytes;
  }
  ParsedXml doc(xmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) why = "the file does not parse: " + utf8.left(300).toStdString();
  return doc;
}

inline std::vector<xmlNode*> childElements(xmlNode* parent, const char* name = nullptr) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = parent ? parent->children : nullptr; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (name == nullptr || std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
      out.push_back(n);
  }
  return out;
}

// libxml2's UTF-8 as it is: QString::fromUtf8 would drop a U+FEFF at the start of a text.
inline QString fromXmlUtf8(const xmlChar* c) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return utf8(QByteArrayView(reinterpret_cast<const char*>(c)));
}

inline QString contentOf(xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  const QString s = fromXmlUtf8(c);
  xmlFree(c);
  return s;
}

inline QString attributeOf(xmlNode* n, const char* name) {
  xmlChar* c = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (c == nullptr) return QStringLiteral("(none)");
  const QString s = fromXmlUtf8(c);
  xmlFree(c);
  return s;
}

// Character references other than the three the serialiser uses for CR, LF and TAB where
// they would otherwise be normalised away would mean a character was not encoded.
inline bool onlyWhitespaceReferences(const QByteArray& bytes) {
  for (qsizetype i = bytes.indexOf("&#"); i >= 0; i = bytes.indexOf("&#", i + 2)) {
    const QByteArray ref = bytes.mid(i, 6);
    if (!ref.startsWith("&#9;") && !ref.startsWith("&#10;") && !ref.startsWith("&#13;"))
      return false;
  }
  return true;
}

// The text comes back as the builder wrote it: escaped once, and that unescaped is the text.
inline std::string sameText(const QString& read, const QString& given, const char* what) {
  if (read != TXmlSaveDoc::Escape(given))
    return std::string(what) + " reads back as \"" + read.toStdString() + "\" instead of \"" +
           TXmlSaveDoc::Escape(given).toStdString() + "\"";
  const auto once = UnescapeOnce(read);
  if (!once || *once != given) return std::string(what) + " does not unescape to the text";
  return {};
}

// A byte reader over the fuzzer input for structured values.
struct ByteReader {
  std::string_view rest;
  unsigned char byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::string text() {
    const std::size_t n = std::min<std::size_t>(byte() % 24, rest.size());
    std::string s(rest.substr(0, n));
    rest.remove_prefix(n);
    return s;
  }
  std::int64_t amount() {
    // Mostly small amounts with fractions; now and then any 64-bit value.
    const unsigned char kind = byte();
    std::uint64_t v = 0;
    const int bytes = (kind & 0x80) ? 8 : 3;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byte();
    if (bytes == 3)
      return (kind & 1) ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
  }
};

// The balance text by an independent computation: whole units, half away from zero, no "-0".
inline QString expectedZandaka(std::int64_t raw, std::int32_t taishaku) {
  __int128 v = raw;
  if (taishaku == 2 || taishaku == 4) v = -v;
  const bool negative = v < 0;
  __int128 m = negative ? -v : v;
  __int128 units = m / 10000 + ((m % 10000) >= 5000 ? 1 : 0);
  if (units == 0) return {};
  std::string digits;
  while (units > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(units % 10)));
    units /= 10;
  }
  return QString::fromStdString((negative ? "-" : "") + digits);
}

}  // namespace detail

// One text element with an attribute, in a CP932 or a UTF-8 document: refused exactly when a
// text holds a character XML or the code page cannot carry; otherwise parsed back equal.
inline std::string xmlText(std::string_view bytes) {
  const auto f = fuzzinput::fields(bytes);
  if (f.empty()) return {};
  const unsigned char mode = f[0].empty() ? 0 : static_cast<unsigned char>(f[0][0]);
  const bool cp932Doc = (mode & 2) == 0;
  const auto field = [&](std::size_t i) {
    const std::string_view b = i < f.size() ? f[i] : std::string_view();
    return (mode & 1) ? fuzzinput::utf16(b) : fuzzinput::utf8(b);
  };
  const QString text = field(1), attr = field(2), name = field(3);
  const auto fits = [&](const QString& s) {
    return detail::xmlCharacters(s) && (!cp932Doc || cp932::canEncode(s));
  };

  TXmlSaveDoc doc(QStringLiteral("1.0"), QString(),
                  cp932Doc ? QStringLiteral("Shift_JIS") : QStringLiteral("UTF-8"));
  doc.CreateRoot(QStringLiteral("ROOT"));
  bool textAdded = true;
  try {
    doc.AddTextElement(doc.root(), QStringLiteral("T"), attr, QStringLiteral("a"), text);
  } catch (const EXmlSaveError&) {
    textAdded = false;
  }
  if (textAdded != (fits(text) && fits(attr)))
    return textAdded ? "a text the file cannot hold was accepted" : "a text that fits was refused";
  bool nameAdded = true;
  try {
    doc.AddElement(doc.root(), name);
  } catch (const EXmlSaveError&) {
    nameAdded = false;
  }
  if (nameAdded && !fits(name)) return "an element name the file cannot hold was accepted";

  const QByteArray out = doc.toBytes();
  const QByteArray declaration = cp932Doc
                                     ? QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")
                                     : QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  if (!out.startsWith(declaration)) return "the declaration is not the one given";
  if (!detail::onlyWhitespaceReferences(out)) return "a character written as a reference";
  std::string why;
  const detail::ParsedXml parsed = detail::parseWritten(out, cp932Doc, why);
  if (!parsed) return why;
  xmlNode* root = xmlDocGetRootElement(parsed.get());
  const auto children = detail::childElements(root);
  if (children.size() != static_cast<std::size_t>(textAdded) + nameAdded)
    return "not every element was written";
  if (textAdded) {
    if (const std::string p = detail::sameText(detail::contentOf(children[0]), text, "the text");
        !p.empty())
      return p;
    if (const std::string p =
            detail::sameText(detail::attributeOf(children[0], "a"), attr, "the attribute");
        !p.empty())
      return p;
  }
  if (nameAdded) {
    const QString written = detail::fromXmlUtf8(children.back()->name);
    if (written != name) return "the element name changed";
  }
  return {};
}

// A whole DATA block from accounts whose codes, names and balances come from the input:
// refused only for a reason the input really has; otherwise the file reads back equal
// through the program's own read-back comparison and through libxml2, with names trimmed
// and balances rounded as an independent computation says.
inline std::string xmlDataBlock(std::string_view bytes) {
  detail::ByteReader in{bytes};
  std::vector<TExportAccount> accounts(in.byte() % 6);
  const QString client = fuzzinput::utf16(in.text());
  for (TExportAccount& a : accounts) {
    a.KCODE = (in.byte() % 8 == 0) ? std::string() : in.text();
    a.USERCODE = in.text();
    a.KNAME = in.text();
    a.TAISHAKU = in.byte() % 5;
    a.ZANDAKA = Currency::fromRaw(in.amount());
    a.HOJO.resize(in.byte() % 4);
    for (TExportSubAccount& h : a.HOJO) {
      h.HCODE = in.text();
      h.HNAME = in.text();
      h.ZANDAKA = Currency::fromRaw(in.amount());
    }
  }

  // What the input gives reason to refuse.
  const auto readable = [](const std::string& b) {
    const auto t = cp932::tryDecode(b);
    return t && detail::xmlCharacters(*t);
  };
  bool emptyName = false, badText = !(detail::xmlCharacters(client) && cp932::canEncode(client));
  bool orphanSubs = false, overflow = false;
  for (const TExportAccount& a : accounts) {
    const bool negated = a.TAISHAKU == 2 || a.TAISHAKU == 4;
    if (a.KCODE.empty()) {
      orphanSubs = orphanSubs || !a.HOJO.empty();
      continue;
    }
    emptyName = emptyName || TrimKamokuName(a.KNAME).empty();
    badText = badText || !readable(a.USERCODE) || !readable(TrimKamokuName(a.KNAME));
    overflow = overflow || (negated && a.ZANDAKA.raw() == INT64_MIN);
    for (const TExportSubAccount& h : a.HOJO) {
      emptyName = emptyName || TrimKamokuName(h.HNAME).empty();
      badText = badText || !readable(h.HCODE) || !readable(TrimKamokuName(h.HNAME));
      overflow = overflow || (negated && h.ZANDAKA.raw() == INT64_MIN);
    }
  }

  TXmlSaveDoc doc;
  doc.CreateRoot(QStringLiteral("UTIWAKESYO"));
  TWrittenContent written;
  written.clientName = client;
  try {
    TXmlSaveDoc::Node basic = doc.AddElement(doc.root(), QStringLiteral("BASIC"));
    doc.AddTextElement(basic, QStringLiteral("KOMONSAKINAME"), client);
    WriteDataBlock(doc, accounts, &written);
  } catch (const EDataExportError& e) {
    if (!emptyName || (e.code() != 2 && e.code() != 3))
      return "refused for an empty name without one";
    return {};
  } catch (const EXmlSaveError&) {
    if (!badText && !orphanSubs) return "refused a block the file can hold";
    return {};
  } catch (const CurrencyOverflow&) {
    if (!overflow) return "an overflow without a balance that overflows";
    return {};
  }
  if (emptyName || badText || orphanSubs || overflow) return "wrote a block it should have refused";

  const QByteArray out = doc.toBytes();
  if (const QString differs = CompareWrittenFile(out, written); !differs.isEmpty())
    return "the read-back comparison fails: " + differs.toStdString();
  if (!detail::onlyWhitespaceReferences(out)) return "a character written as a reference";
  std::string why;
  const detail::ParsedXml parsed = detail::parseWritten(out, true, why);
  if (!parsed) return why;
  xmlNode* root = xmlDocGetRootElement(parsed.get());
  const auto basic = detail::childElements(root, "BASIC");
  if (basic.size() != 1) return "no BASIC";
  const auto komon = detail::childElements(basic[0], "KOMONSAKINAME");
  if (komon.size() != 1) return "no client name";
  if (auto p = detail::sameText(detail::contentOf(komon[0]), client, "the client name"); !p.empty())
    return p;
  const auto data = detail::childElements(root, "DATA");
  if (data.size() != 1) return "no DATA";
  const auto read = detail::childElements(data[0], "KANJYOKAMOKU");
  std::size_t k = 0;
  for (const TExportAccount& a : accounts) {
    if (a.KCODE.empty()) continue;
    if (k >= read.size()) return "an account is missing";
    xmlNode* e = read[k++];
    if (detail::attributeOf(e, "Count") != QString::number(k))
      return "an account's number is wrong";
    const auto one = [&](xmlNode* parent, const char* name) -> xmlNode* {
      const auto c = detail::childElements(parent, name);
      return c.size() == 1 ? c[0] : nullptr;
    };
    xmlNode* code = one(e, "KANJYOKAMOKU_CODE");
    xmlNode* name = one(e, "KANJYOKAMOKU_NAME");
    xmlNode* zandaka = one(e, "KANJYOKAMOKU_ZANDAKA");
    if (!code || !name || !zandaka) return "an account element is incomplete";
    if (auto p = detail::sameText(detail::contentOf(code), cp932::decode(a.USERCODE), "a code");
        !p.empty())
      return p;
    if (auto p = detail::sameText(detail::contentOf(name), cp932::decode(TrimKamokuName(a.KNAME)),
                                  "a name");
        !p.empty())
      return p;
    if (detail::contentOf(zandaka) != detail::expectedZandaka(a.ZANDAKA.raw(), a.TAISHAKU))
      return "an account's balance is wrong";
    const auto subs = detail::childElements(e, "HOJYOKAMOKU");
    if (subs.size() != a.HOJO.size()) return "a sub-account is missing";
    for (std::size_t j = 0; j < subs.size(); ++j) {
      const TExportSubAccount& h = a.HOJO[j];
      if (detail::attributeOf(subs[j], "Count") != QString::number(j + 1))
        return "a sub-account's number is wrong";
      xmlNode* hcode = one(subs[j], "HOJYOKAMOKU_CODE");
      xmlNode* hname = one(subs[j], "HOJYOKAMOKU_NAME");
      xmlNode* hzandaka = one(subs[j], "HOJYOKAMOKU_ZANDAKA");
      if (!hcode || !hname || !hzandaka) return "a sub-account element is incomplete";
      if (auto p = detail::sameText(detail::contentOf(hcode), cp932::decode(h.HCODE), "a sub code");
          !p.empty())
        return p;
      if (auto p = detail::sameText(detail::contentOf(hname),
                                    cp932::decode(TrimKamokuName(h.HNAME)), "a sub name");
          !p.empty())
        return p;
      if (detail::contentOf(hzandaka) != detail::expectedZandaka(h.ZANDAKA.raw(), a.TAISHAKU))
        return "a sub-account's balance is wrong";
    }
  }
  if (k != read.size()) return "more accounts than given";
  return {};
}

}  // namespace fuzzcheck
