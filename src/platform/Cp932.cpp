#include "platform/Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// One conversion descriptor per thread and direction: an iconv_t carries shift state and
// must not be shared between threads, and opening one per call costs a table look-up.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw Cp932Error(std::string("文字コード変換 (") + from + " -> " + to +
                       ") を初期化できません: " + std::strerror(errno));
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  struct Result {
    bool ok = true;
    std::size_t failedAt = 0;  // input byte offset of the first unconvertible sequence
    bool incomplete = false;   // the input ends inside a multi-byte sequence
  };

  // Converts all of in and appends to out.
  Result run(const char* in, std::size_t inLen, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset state left by an earlier error
    char* src = const_cast<char*>(in);
    std::size_t srcLeft = inLen;
    char buf[4096];
    while (srcLeft > 0) {
      char* dst = buf;
      std::size_t dstLeft = sizeof buf;
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        Result res;
        res.ok = false;
        res.failedAt = static_cast<std::size_t>(src - in);
        res.incomplete = errno == EINVAL;
        return res;
      }
    }
    return {};
  }

 private:
  iconv_t cd_;
};

Converter& toCp932() {
  thread_local Converter c("CP932", "UTF-16LE");
  return c;
}
Converter& fromCp932() {
  thread_local Converter c("UTF-16LE", "CP932");
  return c;
}

std::string utf16Bytes(QStringView text) {
  std::string s;
  s.reserve(static_cast<std::size_t>(text.size()) * 2);
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    s.push_back(static_cast<char>(u & 0xFF));
    s.push_back(static_cast<char>(u >> 8));
  }
  return s;
}

QString fromUtf16Bytes(const std::string& s) {
  QString out;
  out.resize(static_cast<qsizetype>(s.size() / 2));
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out[static_cast<qsizetype>(i / 2)] = QChar(static_cast<char16_t>(
        static_cast<unsigned char>(s[i]) | (static_cast<unsigned char>(s[i + 1]) << 8)));
  }
  return out;
}

// Encodes one code point (one or two UTF-16 units) strictly: the bytes must decode back
// to the same units.
bool encodeOneStrict(QStringView unit, std::string& out) {
  const std::string in = utf16Bytes(unit);
  std::string bytes;
  if (!toCp932().run(in.data(), in.size(), bytes).ok) return false;
  std::string back;
  if (!fromCp932().run(bytes.data(), bytes.size(), back).ok || back != in) return false;
  out += bytes;
  return true;
}

QString shorten(QStringView text) {
  constexpr qsizetype kMax = 80;
  if (text.size() <= kMax) return text.toString();
  return text.left(kMax).toString() + QStringLiteral("…");
}

// Locates the first character that has no exact CP932 form and describes it.
Cp932Error encodeError(QStringView text) {
  std::string scratch;
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype len = 1;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) len = 2;
    if (!encodeOneStrict(text.mid(i, len), scratch)) break;
    i += len;
  }
  const qsizetype at = i < text.size() ? i : 0;
  const char32_t cp =
      (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())
          ? QChar::surrogateToUcs4(text[at], text[at + 1])
      : text.isEmpty() ? 0
                       : text[at].unicode();
  const QString msg =
      QStringLiteral("文字「%1」(U+%2) は Shift_JIS (CP932) に変換できません。位置 %3: 「%4」")
          .arg(QString::fromUcs4(&cp, 1))
          .arg(static_cast<uint>(cp), 4, 16, QLatin1Char('0'))
          .arg(at)
          .arg(shorten(text));
  return Cp932Error(msg.toStdString(), static_cast<std::size_t>(at));
}

}  // namespace

namespace cp932 {

std::optional<std::string> tryEncode(QStringView text) {
  const std::string in = utf16Bytes(text);
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()) * 2);
  if (!toCp932().run(in.data(), in.size(), out).ok) return std::nullopt;
  // glibc maps a few look-alikes one way; only text that decodes back unchanged is exact.
  std::string back;
  if (!fromCp932().run(out.data(), out.size(), back).ok || back != in) return std::nullopt;
  return out;
}

std::string encode(QStringView text) {
  if (auto r = tryEncode(text)) return std::move(*r);
  throw encodeError(text);
}

bool canEncode(QStringView text) { return tryEncode(text).has_value(); }

std::optional<QString> tryDecode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  if (!fromCp932().run(bytes.data(), bytes.size(), out).ok) return std::nullopt;
  return fromUtf16Bytes(out);
}

QString decodeLenient(std::string_view bytes) {
  if (std::optional<QString> whole = tryDecode(bytes)) return *whole;
  QString out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len =
        isLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
    if (std::optional<QString> c = tryDecode(bytes.substr(i, len))) {
      out += *c;
      i += len;
    } else {
      out += QChar::ReplacementCharacter;
      ++i;  // the next byte may begin a character of its own
    }
  }
  return out;
}

QString decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  const auto r = fromCp932().run(bytes.data(), bytes.size(), out);
  if (r.ok) return fromUtf16Bytes(out);
  QString hex;
  for (std::size_t i = r.failedAt; i < bytes.size() && i < r.failedAt + 2; ++i) {
    hex += QStringLiteral("%1 ").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0'));
  }
  const QString msg =
      r.incomplete
          ? QStringLiteral("Shift_JIS (CP932) の文字が途中で切れています。オフセット %1 (%2)")
                .arg(r.failedAt)
                .arg(hex.trimmed().toUpper())
          : QStringLiteral("Shift_JIS (CP932) として読めないバイトがあります。オフセット %1 (%2)")
                .arg(r.failedAt)
                .arg(hex.trimmed().toUpper());
  throw Cp932Error(msg.toStdString(), r.failedAt);
}

}  // namespace cp932
