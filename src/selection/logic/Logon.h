#pragma once
// The operator's logon: read the connection section of the chosen kind, check the code,
// connect the system database, let the server's logon procedure LOGONUSERTEST check the
// operator and read the operator's row. The logon dialog and the command-line tool both go
// through it; every refusal is told through the user prompt with the product's texts.
//
// The password is handed in by reference and wiped before Attempt returns, whatever the
// outcome: it lives in this process only as long as the logon needs it, is registered with
// the error reporting so that no log can carry it, and is never written anywhere.
//
// A run that is not logged on never leaves this program's row in LOGONUSERLIST: when a step
// after the logon procedure fails, the row the procedure made is removed again (otherwise
// the operator would be refused as "logged on elsewhere" from another computer until someone
// cleared the list by hand).
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// The facts of the OPERATOR row the logon reads besides the name (which goes to
// operatorSettings().operatorName, where the data information takes it from).
struct TLogonInfo {
  QString office;                  // JIMUSHO
  std::int32_t favourites = 0;     // OKINIIRI
  std::int32_t myNumberAdmin = 0;  // MYNUMBER_ADM
  bool loggedOn = false;
};
TLogonInfo& logonInfo();

enum class TLogonOutcome {
  LoggedOn,  // the dialog ends with OK
  StayOpen,  // a refusal the user can correct; the dialog stays open
  Failed,    // the logon broke down; the dialog ends with the cancel result
};

// Which field the dialog should give the focus after a refusal.
enum class TLogonFocus { None, Code };

struct TLogonStep {
  TLogonOutcome outcome = TLogonOutcome::StayOpen;
  TLogonFocus focus = TLogonFocus::None;
};

struct TLogonRequest {
  int kind = 0;      // 0 stand-alone (LOCAL), 1 client (SERVER)
  QString codeText;  // as typed
  // Client mode only: a host that replaces HOSTNAME of the SERVER section (the command-line
  // tool's --host).
  std::optional<QString> hostOverride;
};

class TLogon {
 public:
  // One press of OK. Sets the connection mode to request.kind first (as the radio buttons
  // do). password is wiped before returning.
  TLogonStep Attempt(const TLogonRequest& request, QString& password);

  static QString WrongCodeMessage();
  // Format("ログイン処理に失敗しました。\r%sを終了します。", application name)
  static QString FailedMessage();
};

// The logon was cancelled by the user while it waited (connection mode, host of the server).
QString LogonCancelledMessage(int connectMode, const QString& host);

// Overwrites the characters / bytes in place, then empties the text.
void WipeSecret(QString& text);
void WipeSecret(std::string& bytes);
