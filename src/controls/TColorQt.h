#pragma once
// Turns a stored colour into a QColor; theme colours come from the palette so the controls
// follow the desktop's button face and text colours.
#include "controls/logic/TColor.h"

#include <QColor>
#include <QPalette>

inline QColor toQColor(TColor c, const QPalette& palette) {
  if (c == tcolor::clBtnFace) return palette.color(QPalette::Active, QPalette::Button);
  if (c == tcolor::clWindowText) return palette.color(QPalette::Active, QPalette::WindowText);
  if (tcolor::isThemeColor(c)) return palette.color(QPalette::Active, QPalette::Window);
  return QColor(tcolor::red(c), tcolor::green(c), tcolor::blue(c));
}
