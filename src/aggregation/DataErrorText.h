#pragma once
// The text of the error box for a database failure that is not a server error: the title, a
// comma and the message, cut at the first "//" and broken into lines at every comma.
#include <QString>
#include <QStringList>
#include <string>

inline QString dataErrorText(const QString& title, const std::string& message) {
  QString full = title + QLatin1Char(',') + QString::fromUtf8(message);
  const qsizetype cut = full.indexOf(QStringLiteral("//"));
  if (cut >= 0) full.truncate(cut);
  return full.split(QLatin1Char(',')).join(QLatin1Char('\r')) + QLatin1Char('\r');
}
