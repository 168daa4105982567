#pragma once
// Small text and number helpers of the framework.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Cp932.h"

namespace textutil {

// An integer with "#,##0": 1234567 -> "1,234,567", -1234 -> "-1,234".
QString thousands(std::int64_t value);
// The text without tab, carriage return and line feed characters.
QString stripControls(const QString& text);
// The same for CP932 bytes (those three bytes never occur inside a double-byte character).
std::string stripControls(std::string_view bytes);
// The value of the first line "name=value" of a multi-line text (lines split at CR, LF or
// CRLF; name compared without regard to ASCII case); empty when absent.
QString valueOfName(const QString& text, const QString& name);
// Shift_JIS lead byte (129-159 and 224-252).
constexpr bool isDoubleByteLead(unsigned char b) { return cp932::isLeadByte(b); }

// An integer the way the product family's settings write one (Delphi's StrToInt): blanks
// (space, tab) around it, an optional sign, decimal digits, or hexadecimal after "$" or "0x"
// read as a 32-bit pattern ($FFFFFFFF is -1). nullopt for anything else or a value outside
// 32 bits. The one integer reading of the settings files and the registry.
std::optional<std::int32_t> parseInt32(std::string_view text);

}  // namespace textutil
