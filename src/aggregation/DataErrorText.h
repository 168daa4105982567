#pragma once
// The text of the error box for a database failure that is not a server error: the title, a
// comma and the message, cut at the first "//" and broken into lines at every comma.
#include <QString>
#include <QStringList>
#include <string>

#include "database/ErrorReport.h"
#include "firebird/FbError.h"
#include "platform/UserPrompt.h"

inline QString dataErrorText(const QString& title, const std::string& message) {
  QString full = title + QLatin1Char(',') + QString::fromUtf8(message);
  const qsizetype cut = full.indexOf(QStringLiteral("//"));
  if (cut >= 0) full.truncate(cut);
  return full.split(QLatin1Char(',')).join(QLatin1Char('\r')) + QLatin1Char('\r');
}

// A server error goes to ReportIBErrorTxt under the title; an error of the client layer itself
// (status code 0: a missing column, a value of the wrong kind) is a data-set error and is shown
// as such.
inline void reportReadError(const fb::FbError& e, const QString& title) {
  if (e.gdsCode() == 0) {
    showMessage(dataErrorText(title, e.what()), PromptIcon::Error);
  } else {
    ReportIBErrorTxt(e, title);
  }
}
