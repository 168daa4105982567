#pragma once
// Properties of the byte-string helpers that cut, pad and trim Shift_JIS texts from the
// database: no half character is ever left, nothing grows, and on texts that decode the
// result is what the same operation on the decoded text gives.
#include <QString>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "aggregation/SortKeys.h"
#include "export/DataBlock.h"
#include "platform/Cp932.h"

namespace fuzzcheck {

namespace detail {

inline bool sjisTrail(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Every lead byte, walking from the start, is followed by a valid trail byte.
inline bool wholeCharacters(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!cp932::isLeadByte(static_cast<unsigned char>(s[i]))) continue;
    if (i + 1 >= s.size() || !sjisTrail(static_cast<unsigned char>(s[i + 1]))) return false;
    ++i;
  }
  return true;
}

// The repaired text differs from the original only by blanks put in place of bytes.
inline bool onlyBlanked(std::string_view original, std::string_view repaired) {
  if (original.size() != repaired.size()) return false;
  for (std::size_t i = 0; i < original.size(); ++i)
    if (original[i] != repaired[i] && repaired[i] != ' ') return false;
  return true;
}

// Unicode reading of the name trimming: characters up to U+0020 and the ideographic space at
// both ends.
inline QString trimNameText(const QString& s) {
  const auto blank = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000; };
  qsizetype b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

}  // namespace detail

inline std::string sjisText(std::string_view bytes) {
  // FixShiftJisCut: same length, whole characters, only blanks put in, and a text that was
  // whole already stays as it is.
  const std::string fixed = FixShiftJisCut(bytes);
  if (!detail::onlyBlanked(bytes, fixed)) return "FixShiftJisCut changed more than blanks";
  if (!detail::wholeCharacters(fixed)) return "FixShiftJisCut left a half character";
  if (detail::wholeCharacters(bytes) && fixed != bytes)
    return "FixShiftJisCut changed a whole text";
  if (FixShiftJisCut(fixed) != fixed) return "FixShiftJisCut is not stable";

  // PadCode: four bytes, whole characters, the code's own bytes or blanks.
  const std::string code = PadCode(bytes);
  if (code.size() != 4) return "PadCode is not four bytes";
  if (!detail::wholeCharacters(code)) return "PadCode left a half character";
  for (std::size_t i = 0; i < 4; ++i) {
    if (code[i] != ' ' && (i >= bytes.size() || code[i] != bytes[i]))
      return "PadCode put in a byte of its own";
  }
  if (bytes.size() >= 4 && detail::wholeCharacters(bytes.substr(0, 4)) &&
      code != bytes.substr(0, 4))
    return "PadCode changed a whole code";

  // Name trimming: a part of the name, never longer, stable, starting at a character of the
  // name; on a text that decodes, exactly the trimming of the decoded text.
  const std::string name = TrimKamokuName(bytes);
  const std::size_t at = bytes.find(name);
  if (name.size() > bytes.size() || at == std::string_view::npos)
    return "the trimmed name is no part of the name";
  if (TrimKamokuName(name) != name) return "name trimming is not stable";
  if (const auto text = cp932::tryDecode(bytes)) {
    const auto trimmed = cp932::tryDecode(name);
    if (!trimmed) return "trimming cut a character: " + fuzzinput::hex(bytes);
    if (*trimmed != detail::trimNameText(*text))
      return "trimmed otherwise than the text: " + fuzzinput::hex(bytes);
  }
  const std::string ascii = sjis::trimAscii(bytes);
  if (bytes.find(ascii) == std::string_view::npos || ascii.size() > bytes.size())
    return "trimAscii is no part of the text";
  if (!ascii.empty() && (static_cast<unsigned char>(ascii.front()) <= 0x20 ||
                         static_cast<unsigned char>(ascii.back()) <= 0x20))
    return "trimAscii left a blank";
  return {};
}

}  // namespace fuzzcheck
