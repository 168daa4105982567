#pragma once
// Properties of the ":NAME" translation, checked against a reading of the text the way the
// server reads it: literals, quoted identifiers and comments end at the same bytes, and a
// Shift_JIS character is a lead byte with a valid trail byte.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "firebird/NamedParams.h"

namespace fuzzcheck {

namespace detail {

struct SqlPiece {
  bool quoted;  // a literal, quoted identifier or comment: its bytes are the server's text
  std::string_view text;
};

inline bool sqlLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool sqlTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

inline std::vector<SqlPiece> sqlPieces(std::string_view s) {
  std::vector<SqlPiece> out;
  std::size_t i = 0;
  std::size_t plain = 0;  // start of the current unquoted stretch
  const auto quoted = [&](std::size_t end) {
    if (plain < i) out.push_back({false, s.substr(plain, i - plain)});
    out.push_back({true, s.substr(i, end - i)});
    i = plain = end;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < s.size()) {
        if (s[j] == c && j + 1 < s.size() && s[j + 1] == c) {
          j += 2;
        } else if (s[j] == c) {
          break;
        } else {
          ++j;
        }
      }
      quoted(j < s.size() ? j + 1 : s.size());
    } else if (s.substr(i).starts_with("--")) {
      quoted(std::min(s.find('\n', i), s.size()));
    } else if (s.substr(i).starts_with("/*")) {
      const std::size_t e = s.find("*/", i + 2);
      quoted(e == std::string_view::npos ? s.size() : e + 2);
    } else if (sqlLeadByte(static_cast<unsigned char>(c)) && i + 1 < s.size() &&
               sqlTrailByte(static_cast<unsigned char>(s[i + 1]))) {
      i += 2;
    } else {
      ++i;
    }
  }
  if (plain < s.size()) out.push_back({false, s.substr(plain)});
  return out;
}

inline std::string asciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace detail

// The literals, quoted identifiers and comments come out byte for byte as they went in (so no
// ":name" inside one was translated, and none was cut or joined); every "?" outside them
// up to the untouched body has exactly one marker; and putting ":NAME" back for each named
// marker gives the original text again (names compared without regard to ASCII case).
inline std::string namedParams(std::string_view sql) {
  const fb::TranslatedSql t = fb::translateNamedParams(sql);
  const auto in = detail::sqlPieces(sql);
  const auto out = detail::sqlPieces(t.sql);
  std::vector<std::string_view> inQuoted, outQuoted;
  for (const auto& p : in)
    if (p.quoted) inQuoted.push_back(p.text);
  for (const auto& p : out)
    if (p.quoted) outQuoted.push_back(p.text);
  if (inQuoted != outQuoted) return "a literal or comment changed: " + fuzzinput::hex(sql);

  std::string back;
  std::size_t marker = 0;
  for (const auto& p : out) {
    if (p.quoted) {
      back.append(p.text);
      continue;
    }
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      const auto b = static_cast<unsigned char>(p.text[i]);
      if (detail::sqlLeadByte(b) && i + 1 < p.text.size() &&
          detail::sqlTrailByte(static_cast<unsigned char>(p.text[i + 1]))) {
        back.append(p.text.substr(i, 2));
        ++i;
      } else if (p.text[i] == '?' && marker < t.markers.size()) {
        const std::string& name = t.markers[marker++];
        if (!name.empty() && name != detail::asciiUpper(name)) return "a name not upper-cased";
        back += name.empty() ? std::string("?") : ":" + name;
      } else {
        back += p.text[i];
      }
    }
  }
  if (marker != t.markers.size()) return "more markers than \"?\" in the text";
  if (detail::asciiUpper(back) != detail::asciiUpper(std::string(sql)))
    return "the translation does not give the text back: " + fuzzinput::hex(sql);
  return {};
}

}  // namespace fuzzcheck
