#pragma once
// The connection sections of the product settings file as the logon and the data server
// settings dialog use them: LOCAL (stand-alone), SERVER (client of a data server) and SBC
// (hosted solution), and APPLICATION/CONNECT, the connection kind of the last successful
// logon. Widget-free, so that the command-line tool logs on with the very same rules.
#include <QString>
#include <filesystem>

// Connection kinds, numbered like the connection mode of the system settings.
enum TConnectionKind : int { kConnectLocal = 0, kConnectServer = 1, kConnectSbc = 2 };

// "LOCAL", "SERVER" or "SBC"; kinds outside 0..2 read as LOCAL.
QString ConnectionSectionName(int kind);

// Writes the default product settings file (DATABASE and MAINFORM erased, APPLICATION,
// LOCAL from the current settings with the host name cleared in stand-alone mode, an empty
// SERVER section). False when it cannot be written (nothing is reported).
bool WriteDefaultSettingsFile();

// Reads host name, GOGLOBAL, system folder, user and password of the kind's section into the
// system settings and clears the GROUP flag. A missing SYSDIR reads as empty: a client whose
// settings file has no SERVER section must be stopped by the logon's checks, not sent to the
// stand-alone system folder. False (nothing changed) when the file cannot be read.
bool ReadConnectionSettings(int kind);

// APPLICATION/CONNECT as an integer; 0 when missing, not a number or unreadable.
int LastConnectionKind();
// The kind a logon starts from on this desk: a client's (kConnectServer) when the last
// successful logon was not stand-alone, else stand-alone. The logon dialog preselects it and
// the command-line tool uses it when neither --host nor --standalone is given.
int PreferredConnectionKind();
// Writes APPLICATION/CONNECT; false when the file cannot be written.
bool RememberConnectionKind(int kind);

// What the settings dialog's OK takes from its fields.
struct TServerSettingsInput {
  int mode = kConnectServer;  // the connection mode the logon has chosen
  QString hostName;
  QString sysDir;  // the system folder on the server, a path
  QString user;
  QString password;
};

// The settings dialog's OK: the checks, then the section of the mode is written (host name
// lower-cased, user upper-cased, password lower-cased, GOGLOBAL and GROUP "NO"; stand-alone
// mode clears the host name). The system folder is stored as typed: paths here are
// case-sensitive. Empty on success, else the message to show (the field named by focus
// should get the focus).
struct TServerSettingsResult {
  QString message;  // empty: saved
  enum Field { None, Host, Path, User, Password } focus = None;
};
TServerSettingsResult SaveServerSettings(const TServerSettingsInput& input);

// The values the settings dialog shows: those of the SERVER section.
TServerSettingsInput ServerSettingsShown();

// The settings dialog's "接続テスト": attaches the system database named by the fields (host,
// system folder, account as they would be saved: user upper-cased, password lower-cased)
// with the connect timeout of the SERVER section, and lets go of it at once. ok is true when
// it attached; message says so or names the cause with the engine's text (also logged).
struct TConnectionTestResult {
  bool ok = false;
  QString message;
};
TConnectionTestResult TestServerConnection(const TServerSettingsInput& input);
