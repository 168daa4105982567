#pragma once
// Reporting of database failures: every database operation hands its server error here with a
// literal context name and its own Japanese message. The routines log the failure (FB_ERROR.LOG
// beside the program folder, ErrFbAccess.txt in the log folder), explain the server's status
// code in Japanese, show it through the user prompt, and after the two failures that leave the
// connection untrustworthy (a lost connection, fb::isLostConnection: the network failure
// 335544721 and the other codes of a broken link or an ended attachment; the internal
// consistency check 335544333) ask the application to end and stay silent for the rest of the
// run.
//
// All reporting runs on the user-interface thread.
#include <QString>
#include <functional>

#include "database/IBErrorText.h"
#include "firebird/FbError.h"
#include "platform/UserPrompt.h"

// Logs the error, shows the caller's message with the details (nothing is shown when the
// message is empty and the error is not fatal), and on a fatal status code sets the fatal
// flag and asks the application to end. Does nothing once the fatal flag is set.
void ReportIBError(const fb::FbError& e, const QString& context, const QString& message);
// Only the two log lines of ReportIBError (FB_ERROR.LOG and ErrFbAccess.txt): for a caller
// that explains the failure in its own words.
void LogIBError(const fb::FbError& e, const QString& context);
// The server's message text as the reports show it (decoded, secrets masked).
QString ServerErrorText(const fb::FbError& e);
// One line in FB_ERROR.LOG (time, computer, operator, note) for something the program did on
// its own that an administrator may want to know about.
void AppendLogNote(const QString& note);

// Shows the error under a title, writes FB_ERROR.TXT (replaced) and appends the same lines to
// FB_ERROR.LOG. Used by the aggregation layer.
void ReportIBErrorTxt(const fb::FbError& e, const QString& title);

// One message box of the given type with an OK button; the detail, when present, follows the
// message under "[詳細情報]". Nothing is shown when both are empty.
void ShowErrorDetail(const QString& message, const QString& detail, PromptIcon type);

// Appends a note to the error log (the same two-line form as a server error: time, computer,
// operator, then "Error=" with the context and the text) without showing anything: for what
// the program mended on its own and a person may want to trace later.
void LogErrorNote(const QString& context, const QString& text);

// Set once a lost connection or an internal consistency check has been reported; stays set
// until the process ends.
bool fatalDatabaseError();
void resetFatalDatabaseErrorForTests();

// The data module installs a provider of the company database's current database name (the
// file path as attached, without host); until then the name is empty. nullptr removes it.
void setCurrentDatabaseNameProvider(std::function<QString()> provider);

// Texts that must never reach a log or an error text (besides the database password of the
// system settings, which is always masked): e.g. the operator's logon password while it is in
// use. Empty texts are ignored. clear removes them all.
void registerSecretText(const QString& secret);
// Forgets one registered text, wiping the registry's copy of it.
void unregisterSecretText(const QString& secret);
void clearSecretTexts();
