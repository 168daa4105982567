#pragma once
// The one CP932 (Windows code page 932, what the product family calls "Shift_JIS") codec.
// Built on glibc iconv's CP932 table, never its SHIFT_JIS table. Nothing is substituted
// silently: text that cannot be encoded or bytes that cannot be decoded raise Cp932Error.
//
// Encoding is strict: a character is accepted only when its bytes decode back to the same
// character. glibc also maps some look-alikes one way (U+00A5 -> 0x5C, U+301C -> 0x8160,
// U+2212 -> 0x817C, ...); such text would come back as another character (a stored path
// would then name another file), so it is refused like any other unencodable character.
// The characters CP932 codes twice decode to one character and encode to the form Windows
// writes (EE E0 -> U+9AD9 -> FB FC, 87 90 -> U+2252 -> 81 E0).
#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class Cp932Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  Cp932Error(const std::string& what, std::size_t offset)
      : std::runtime_error(what), offset_(offset) {}
  // Encoding: index of the offending UTF-16 unit in the text; decoding: byte offset.
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_ = 0;
};

namespace cp932 {

// Unicode -> CP932 bytes. Throws Cp932Error naming the text and the offending character.
std::string encode(QStringView text);
std::optional<std::string> tryEncode(QStringView text);
bool canEncode(QStringView text);

// CP932 bytes -> Unicode. Throws Cp932Error naming the offset of the bad bytes.
QString decode(std::string_view bytes);
std::optional<QString> tryDecode(std::string_view bytes);
// For showing a text that may hold bytes no CP932 character has (a damaged name): every
// character that decodes is kept, each byte that does not becomes U+FFFD. The one lenient
// decode of the program, so that the wizard and the tool show such a text alike.
QString decodeLenient(std::string_view bytes);

// Shift_JIS lead byte: 0x81-0x9F and 0xE0-0xFC.
constexpr bool isLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace cp932
