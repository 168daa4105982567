#pragma once
// Small text and number helpers of the framework.
#include <QString>
#include <cstdint>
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

}  // namespace textutil
