#pragma once
// Shared set-up of the widget tests: a fixed Japanese font (the desktop theme would otherwise
// decide), screenshots under the build folder, and the check that a test left no window.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QTest>
#include <QWidget>

namespace widgettest {

inline const QString kFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

// Asks for the product's font and lets the installed IPA P Gothic stand in for it.
inline void useJapaneseFont() {
  QFont::insertSubstitution(kFontFamily, QStringLiteral("IPAPGothic"));
  QFont f(kFontFamily);
  f.setPointSize(9);
  QApplication::setFont(f);
}

// Saves <build>/screenshots/<name>.png; a small widget is saved enlarged as well (scale > 1)
// so that a person can read its glyphs.
inline bool saveScreenshot(QWidget* w, const QString& name, int scale = 1) {
  QDir().mkpath(QStringLiteral(KALDEO_SCREENSHOT_DIR));
  const QString base = QStringLiteral(KALDEO_SCREENSHOT_DIR "/") + name;
  const QPixmap shot = w->grab();
  if (!shot.save(base + QStringLiteral(".png"))) return false;
  if (scale <= 1) return true;
  return shot.scaled(shot.size() * scale, Qt::KeepAspectRatio, Qt::FastTransformation)
      .save(base + QStringLiteral("_x%1.png").arg(scale));
}

// The progress window of long work (TxAnimeProgressDialog's form) while it is shown.
inline QWidget* progressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QLatin1String("TxProgressForm")) return w;
  return nullptr;
}

// Names of top-level widgets still alive after pending deletions ran.
inline QStringList liveTopLevels() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QStringList names;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    names << QStringLiteral("%1(%2)").arg(QString::fromLatin1(w->metaObject()->className()),
                                          w->objectName());
  }
  return names;
}

}  // namespace widgettest

// Fails the current test when a window outlived it.
#define CHECK_NO_LEAKED_WINDOWS()                                              \
  do {                                                                         \
    const QStringList leaked = widgettest::liveTopLevels();                    \
    QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(QStringLiteral(", ")))); \
  } while (0)
