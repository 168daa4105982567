#pragma once
// The requests of the two message dialogs and the rules that do not need a window: the
// preparation of a request, which buttons a button set yields and where they go, and the
// text Ctrl+C puts on the clipboard.
#include "controls/logic/TColor.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

// Modal results, numbered as the product's callers compare them.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

// Kind of a line message; decides the caption and the icon.
enum TMessage2Kind : std::uint8_t {
  mk2Warning = 0,
  mk2Error = 1,
  mk2Information = 2,
  mk2Confirmation = 3,
};

// Button bits of a line message (bit j selects button j).
enum TMessage2Button : std::uint16_t {
  mb2Yes = 1 << 0,
  mb2No = 1 << 1,
  mb2Ok = 1 << 2,
  mb2Cancel = 1 << 3,
  mb2Abort = 1 << 4,
  mb2Retry = 1 << 5,
  mb2Ignore = 1 << 6,
  mb2All = 1 << 7,
  mb2NoToAll = 1 << 8,
  mb2YesToAll = 1 << 9,
  mb2Help = 1 << 10,
};

struct TMessage2CaptionRec {
  QString Text;
  TColor Color = tcolor::clBlack;
  QString Link;  // empty: not a link
};

inline constexpr int kMessage2Lines = 10;

struct TMessage2InfoRec {
  std::int32_t MsgNo = 0;  // 0: the caller's own lines (the only form this program uses)
  std::uint8_t Kind = mk2Warning;
  std::uint16_t Buttons = mb2Ok;
  QString Caption;
  std::array<TMessage2CaptionRec, kMessage2Lines> Lines{};
  // 0 none; 1 the first button is enabled only while the box is ticked; other: box only.
  std::int32_t AgreeMode = 0;
  QString AgreeCaption;
  std::uint8_t Agreed = 0;  // set from the check box when the dialog closes
};

// Kind of a memo message.
enum TMessageKind : std::uint8_t {
  mkOkCancel = 0,
  mkOkOnly = 1,
  mkOkCancelMustAgree = 2,
  mkOkCancelAgree = 3,
};

// Window positions, numbered as the product stores them.
enum TMessagePosition : std::uint8_t {
  poDesigned = 0,
  poDefault = 1,
  poDefaultPosOnly = 2,
  poDefaultSizeOnly = 3,
  poScreenCenter = 4,
  poDesktopCenter = 5,
  poMainFormCenter = 6,
  poOwnerFormCenter = 7,
};

struct TMessageInfoRec {
  std::uint8_t Kind = mkOkCancel;
  std::uint8_t Position = poOwnerFormCenter;
  QString Caption;
  QString Headline;
  TColor HeadlineColor = tcolor::clRed;
  QStringList Lines;
  QString AgreeCaption;  // empty: "同意する"
};

// Clears the request and sets the kind with its caption ("警告", "エラー", "情報", "確認") and
// the buttons: OK, or OK and Cancel for a confirmation.
void prepareLineMessage(std::uint8_t kind, TMessage2InfoRec& request);
// Kind 0, centred on the owner, empty texts, red headline, no lines.
void prepareMemoMessage(TMessageInfoRec& request);

QString lineMessageKindCaption(std::uint8_t kind);

struct LineBoxButton {
  int bit;
  QString caption;
  int result;
};
// The buttons of a button set: the first three set bits from bit 0 upwards; others ignored.
std::vector<LineBoxButton> lineBoxButtons(std::uint16_t buttonSet);
// Left edges of `count` buttons of width `buttonWidth`: one centred on `centre`; two each
// `gap` pixels away from the centre line; three with the middle one centred and the others
// `gap` pixels beside it.
std::vector<int> lineBoxButtonLefts(int centre, int buttonWidth, int count, int gap);
// What Ctrl+C copies: a line of 27 hyphens, the caption, the hyphen line, then the text of
// each of the ten lines; every line ends with CR LF.
QString lineBoxClipboardText(const TMessage2InfoRec& request);
// Index of the last line with text, or -1.
int lastNonEmptyLine(const TMessage2InfoRec& request);

// Message texts use "\r" (or CR LF) as line break; widgets want "\n".
QString toDisplayLineBreaks(QString text);
