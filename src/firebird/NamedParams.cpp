#include "firebird/NamedParams.h"

namespace fb {

namespace {

// ASCII only: bytes of Shift_JIS characters never start or continue a parameter name.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isIdentStart(char c) { return isAsciiLetter(c) || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool isTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Length of the literal, quoted identifier or comment starting at i, or 0.
std::size_t skippable(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '\'' || c == '"') {
    std::size_t j = i + 1;
    while (j < s.size()) {
      if (s[j] == c) {
        if (j + 1 < s.size() && s[j + 1] == c) {  // doubled quote inside
          j += 2;
          continue;
        }
        return j + 1 - i;
      }
      ++j;
    }
    return s.size() - i;  // unterminated: the server will complain
  }
  if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    std::size_t j = s.find('\n', i);
    return (j == std::string_view::npos ? s.size() : j) - i;
  }
  if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    std::size_t j = s.find("*/", i + 2);
    return (j == std::string_view::npos ? s.size() : j + 2) - i;
  }
  return 0;
}

// The first few keywords of the statement, upper-cased, skipping blanks and comments.
std::vector<std::string> leadingWords(std::string_view s, std::size_t count) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size() && words.size() < count) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if ((c == '-' || c == '/') && skippable(s, i) > 0) {
      i += skippable(s, i);
      continue;
    }
    if (!isIdentStart(c)) break;
    std::size_t j = i;
    while (j < s.size() && isIdentChar(s[j])) ++j;
    words.push_back(upper(s.substr(i, j - i)));
    i = j;
  }
  return words;
}

enum class Scope { Whole, UntilAs, None };

Scope scopeOf(std::string_view sql) {
  const std::vector<std::string> w = leadingWords(sql, 4);
  auto at = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  if (at(0) == "EXECUTE" && at(1) == "BLOCK") return Scope::UntilAs;
  if (at(0) == "CREATE" || at(0) == "ALTER" || at(0) == "RECREATE") {
    std::size_t k = 1;
    if (at(1) == "OR" && at(2) == "ALTER") k = 3;
    const std::string obj = at(k);
    if (obj == "PROCEDURE" || obj == "TRIGGER" || obj == "FUNCTION" || obj == "PACKAGE")
      return Scope::None;
  }
  return Scope::Whole;
}

}  // namespace

TranslatedSql translateNamedParams(std::string_view sql) {
  TranslatedSql out;
  const Scope scope = scopeOf(sql);
  if (scope == Scope::None) {
    out.sql = std::string(sql);
    return out;
  }
  out.sql.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::size_t n = skippable(sql, i)) {
      out.sql.append(sql.substr(i, n));
      i += n;
      continue;
    }
    // A Shift_JIS character: its trail byte may look like an ASCII letter. Only a valid
    // trail byte belongs to it; a quote or colon after a stray lead byte is read by the
    // server as a quote or colon, and so it must be read here.
    const auto b = static_cast<unsigned char>(c);
    if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < sql.size() &&
        isTrailByte(static_cast<unsigned char>(sql[i + 1]))) {
      out.sql.append(sql.substr(i, 2));
      i += 2;
      continue;
    }
    if (isIdentStart(c)) {
      std::size_t j = i;
      while (j < sql.size() && isIdentChar(sql[j])) ++j;
      const std::string_view word = sql.substr(i, j - i);
      if (scope == Scope::UntilAs && upper(word) == "AS") {
        // The block's body: its ":var" references belong to the server.
        out.sql.append(sql.substr(i));
        return out;
      }
      out.sql.append(word);
      i = j;
      continue;
    }
    if (c == ':' && i + 1 < sql.size() && isIdentStart(sql[i + 1])) {
      std::size_t j = i + 1;
      while (j < sql.size() && isIdentChar(sql[j])) ++j;
      out.markers.push_back(upper(sql.substr(i + 1, j - i - 1)));
      out.sql.push_back('?');
      i = j;
      continue;
    }
    if (c == '?') out.markers.emplace_back();
    out.sql.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace fb
