#pragma once
// How the checks read one fuzzer input as several values: fields separated by NUL bytes,
// texts as UTF-8 (invalid bytes become U+FFFD, as Qt reads an argument) or as raw UTF-16
// (lone surrogates and every code unit reachable).
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzinput {

// "" is no field at all; otherwise one field more than there are NUL bytes.
inline std::vector<std::string_view> fields(std::string_view bytes) {
  std::vector<std::string_view> out;
  if (bytes.empty()) return out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = bytes.find('\0', start);
    out.push_back(bytes.substr(start, nul == std::string_view::npos ? bytes.npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return out;
}

inline QString utf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline QString utf16(std::string_view bytes) {
  QString s;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    s += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return s;
}

inline QStringList arguments(std::string_view bytes) {
  QStringList args;
  for (std::string_view f : fields(bytes)) args << utf8(f);
  return args;
}

inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace fuzzinput
