#pragma once
// The one CP932 (Windows code page 932, what the product family calls "Shift_JIS") codec.
// Built on glibc iconv's CP932 table, never its SHIFT_JIS table. Nothing is substituted
// silently: text that cannot be encoded or bytes that cannot be decoded raise Cp932Error.
#include <QString>
#include <QStringView>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class Cp932Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace cp932 {

// Unicode -> CP932 bytes. Throws Cp932Error naming the text and the offending character.
std::string encode(QStringView text);
std::optional<std::string> tryEncode(QStringView text);
bool canEncode(QStringView text);

// CP932 bytes -> Unicode. Throws Cp932Error naming the offset of the bad bytes.
QString decode(std::string_view bytes);
std::optional<QString> tryDecode(std::string_view bytes);

// Shift_JIS lead byte: 0x81-0x9F and 0xE0-0xFC.
constexpr bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace cp932
