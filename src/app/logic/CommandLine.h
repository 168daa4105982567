#pragma once
// The command line by which the tax-form program (the host) starts the wizard for itself:
// no argument, or exactly one argument of four comma-separated fields
//   host window, notification message number, function id, target file.
// Field n is the n-th line after every comma became a line break; a missing field is
// empty; nothing is quoted or escaped, so the target file cannot contain a comma.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>

struct TCommandLine {
  std::uint32_t hostWindow = 0;  // X11 window id of the host; 0 = nobody to notify
  std::int32_t messageNumber = 0;
  std::int32_t functionId = 0;
  QString hostTargetFile;
  // One argument was given (even with host window 0): the host chose the file itself.
  bool hasArgument = false;
};

enum class TCommandLineStatus {
  None,              // no argument: the user started the wizard
  Host,              // one argument with numeric fields 1 to 3
  TooManyArguments,  // two or more arguments: refused before any other check
  NotNumeric,        // one argument whose field 1, 2 or 3 is not a decimal number
};

struct TCommandLineParse {
  TCommandLineStatus status = TCommandLineStatus::None;
  // Filled for Host. For NotNumeric only hostWindow and messageNumber may be set, when
  // fields 1 and 2 are valid numbers, so that the host still learns that the start failed
  // (result code 2); otherwise there is no message the host would recognise.
  TCommandLine line;
  bool ok() const {
    return status == TCommandLineStatus::None || status == TCommandLineStatus::Host;
  }
};

// The message of every refused command line (error box, OK), then the process ends.
extern const char* const kBadArgumentsMessage;  // "不正な引数が渡されました。..."

// Field n (1-based) of an argument; empty when the argument has fewer fields.
QString CommandLineField(const QString& argument, int n);

// arguments: the program's arguments without the program name.
TCommandLineParse ParseCommandLine(const QStringList& arguments);
