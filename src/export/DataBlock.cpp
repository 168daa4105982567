/*
 * Builds the DATA branch of the XML document from a list of accounts and their sub-accounts. Names
 * are trimmed while still CP932 bytes, tested for being empty and only then decoded; balances get
 * their sign first and are then rounded to text. WriteDataBlock drives these steps and can record
 * the same strings it hands to the document, so that the saved file can be compared with them.
 * Failures leave as exceptions, and elements added before that are not taken back, so the document
 * must not be saved afterwards.
 */
#include "export/DataBlock.h"

#include "export/ExportError.h"
#include "export/ReadBack.h"
#include "platform/Cp932.h"

namespace {

// The parameter is unsigned because lead bytes from 0x81 up would be negative as a signed char and
// would pass for blanks.
bool isAsciiBlank(unsigned char b) { return b <= 0x20; }

std::string_view trimAscii(std::string_view s) {
  // Trail bytes of double-byte characters are 0x40 or above, so a byte up to 0x20 at either
  // end is always a character of its own.
  while (!s.empty() && isAsciiBlank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isAsciiBlank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Compares two raw bytes, so s must begin at a character boundary; both callers see to that.
bool startsWithZenkakuBlank(std::string_view s) {
  return s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0x81 &&
         static_cast<unsigned char>(s[1]) == 0x40;
}

// Offset of the last character, found by walking from the start.
std::size_t lastCharOffset(std::string_view s) {
  std::size_t i = 0, last = 0;
  while (i < s.size()) {
    last = i;
    // A lead byte without a following byte counts as one, so a text cut inside a character still
    // ends the walk. For the bytes 83 81 40 the walk steps from 0 to 2 and finds "@" as the last
    // character, not a full-width blank.
    i += (cp932::isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return last;
}

bool endsWithZenkakuBlank(std::string_view s) {
  if (s.size() < 2) return false;
  const std::size_t last = lastCharOffset(s);
  return s.size() - last == 2 && startsWithZenkakuBlank(s.substr(last));
}

QString decodeText(const std::string& bytes, const QString& what) {
  try {
    return cp932::decode(bytes);
  } catch (const Cp932Error& e) {
    throw EXmlSaveError(QStringLiteral("%1をShift_JISの文字として読み取れません。\r%2")
                            .arg(what, QString::fromStdString(e.what())));
  }
}

// A code shown in a message even when its bytes are damaged.
QString codeForMessage(const std::string& bytes) {
  // Bytes that cannot be decoded are shown in hex, so 0x81 0x0A would read "810A" and the message
  // still identifies the account.
  if (auto s = cp932::tryDecode(bytes)) return *s;
  QString hex;
  for (unsigned char b : bytes)
    hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return hex;
}

}  // namespace

// ASCII blanks are cut again after every full-width one, so mixed runs disappear completely. A
// name made only of blanks comes back empty, which WriteDataBlock refuses.
std::string TrimKamokuName(std::string_view name) {
  std::string_view s = trimAscii(name);
  while (startsWithZenkakuBlank(s)) s = trimAscii(s.substr(2));
  while (endsWithZenkakuBlank(s)) s = trimAscii(s.substr(0, s.size() - 2));
  return std::string(s);
}

Currency SignedZandaka(Currency value, std::int32_t taishaku) {
  return (taishaku == 2 || taishaku == 4) ? -value : value;
}

QString ZandakaText(Currency value) {
  const std::int64_t units = value.roundedUnits();
  // The zero test follows the rounding: -0.4 becomes 0 units and gives an empty text.
  if (units == 0) return {};
  return QString::number(units);
}

int WriteDataBlock(TXmlSaveDoc& doc, const std::vector<TExportAccount>& accounts,
                   TWrittenContent* written) {
  // Starts the record afresh, as accounts left from an earlier run would not match the new
  // document.
  if (written != nullptr) written->accounts.clear();
  TXmlSaveDoc::Node data = doc.AddElement(doc.root(), QStringLiteral("DATA"));
  int accountCount = 0;
  TXmlSaveDoc::Node lastAccount = nullptr;  // the element of the account being written
  for (const TExportAccount& e : accounts) {
    // The lenient form is used in messages only; the text for the file goes through decodeText,
    // which throws on damaged bytes.
    const QString userCode = codeForMessage(e.USERCODE);
    if (!e.KCODE.empty()) {
      const std::string name = TrimKamokuName(e.KNAME);
      if (name.empty()) {
        throw EDataExportError(QStringLiteral("空の科目名が設定されています。"), 2,
                               QStringLiteral("科目ｺｰﾄﾞ:%1").arg(userCode));
      }
      // Counts written accounts only, so a skipped entry between two accounts leaves them numbered
      // 1 and 2.
      ++accountCount;
      lastAccount = doc.AddElement(data, QStringLiteral("KANJYOKAMOKU"),
                                   QString::number(accountCount), QStringLiteral("Count"));
      const QString codeText = decodeText(e.USERCODE, QStringLiteral("科目ｺｰﾄﾞ"));
      const QString nameText =
          decodeText(name, QStringLiteral("科目ｺｰﾄﾞ:%1の科目名").arg(userCode));
      const QString zandaka = ZandakaText(SignedZandaka(e.ZANDAKA, e.TAISHAKU));
      doc.AddTextElement(lastAccount, QStringLiteral("KANJYOKAMOKU_CODE"), codeText);
      doc.AddTextElement(lastAccount, QStringLiteral("KANJYOKAMOKU_NAME"), nameText);
      doc.AddTextElement(lastAccount, QStringLiteral("KANJYOKAMOKU_ZANDAKA"), zandaka);
      // Recorded before the sub-accounts are handled, because they are appended to this last
      // entry.
      if (written != nullptr) written->accounts.push_back({codeText, nameText, zandaka, {}});
    }
    if (e.HOJO.empty()) continue;
    // Sub-accounts hang below their own account element. An entry without an account code
    // carries none; if one ever did, its balances would land under the previous account or
    // be lost, so the file is refused instead.
    if (e.KCODE.empty()) {
      throw EXmlSaveError(
          QStringLiteral("科目コードのない集計行に補助科目があります。\r科目ｺｰﾄﾞ:%1")
              .arg(userCode));
    }
    int subCount = 0;
    for (const TExportSubAccount& h : e.HOJO) {
      const std::string name = TrimKamokuName(h.HNAME);
      const QString subCode = codeForMessage(h.HCODE);
      if (name.empty()) {
        throw EDataExportError(QStringLiteral("空の補助名が設定されています。"), 3,
                               QStringLiteral("科目ｺｰﾄﾞ:%1-%2").arg(userCode, subCode));
      }
      ++subCount;
      TXmlSaveDoc::Node sub = doc.AddElement(lastAccount, QStringLiteral("HOJYOKAMOKU"),
                                             QString::number(subCount), QStringLiteral("Count"));
      const QString codeText =
          decodeText(h.HCODE, QStringLiteral("科目ｺｰﾄﾞ:%1の補助ｺｰﾄﾞ").arg(userCode));
      const QString nameText =
          decodeText(name, QStringLiteral("科目ｺｰﾄﾞ:%1-%2の補助名").arg(userCode, subCode));
      // Sub-accounts have no kind of their own and take the sign of their account: under kind 2 a
      // balance of 300 is written as "-300".
      const QString zandaka = ZandakaText(SignedZandaka(h.ZANDAKA, e.TAISHAKU));
      doc.AddTextElement(sub, QStringLiteral("HOJYOKAMOKU_CODE"), codeText);
      doc.AddTextElement(sub, QStringLiteral("HOJYOKAMOKU_NAME"), nameText);
      doc.AddTextElement(sub, QStringLiteral("HOJYOKAMOKU_ZANDAKA"), zandaka);
      if (written != nullptr && !written->accounts.empty())
        written->accounts.back().subs.push_back({codeText, nameText, zandaka});
    }
  }
  return 1;
}
