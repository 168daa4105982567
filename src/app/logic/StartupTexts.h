#pragma once
// The texts of the wizard's set-up: the refusals while the form is created and the
// captions of the first pages.
#include <QString>
#include <QStringList>

// The refusal for a ReadAppInfo result, or an empty text when the file was read (1).
QString AppInfoRefusal(int readResult);

// Shown when the export job has no target display name.
QString JobInitRefusal();

// The refusal of the version gate.
QString VersionGateRefusal(const QString& productTitle, const QString& minimumVersion);

// The general start-up failure, with the application name (may be empty) in place of %s.
QString StartupFailureText(const QString& appName);

// Texts of page 1 and the captions of pages 2 and 4.
struct TFirstPageTexts {
  QStringList upper;
  QStringList lower;
  QString page2Caption;
  QString page4Caption;  // empty when started by the host
};
TFirstPageTexts FirstPageTexts(const QString& productName, const QString& targetName,
                               bool withHostWindow);
