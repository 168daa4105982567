#pragma once
// Colours as the product stores and exchanges them: 0x00BBGGRR (red in the low byte). A value
// with the high byte 0xFF names a colour of the desktop theme instead (button face, window
// text), which the widgets resolve through their palette. Keeping the stored form lets a
// caller pass the product's numbers (4227327, 12632256) unchanged.
#include <cstdint>

using TColor = std::uint32_t;

namespace tcolor {

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;

// Theme colours.
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clWindowText = 0xFF000008;

constexpr bool isThemeColor(TColor c) { return (c & 0xFF000000u) == 0xFF000000u; }
constexpr int red(TColor c) { return static_cast<int>(c & 0xFFu); }
constexpr int green(TColor c) { return static_cast<int>((c >> 8) & 0xFFu); }
constexpr int blue(TColor c) { return static_cast<int>((c >> 16) & 0xFFu); }
constexpr TColor rgb(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

}  // namespace tcolor
