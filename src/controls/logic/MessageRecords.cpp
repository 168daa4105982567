/*
 * Fills the request records for the two message dialogs and works out button sets, button
 * positions and texts from plain values, without touching a window. The functions share no state;
 * callers prepare a request first, since preparing resets the whole record.
 */
#include "controls/logic/MessageRecords.h"

void prepareLineMessage(std::uint8_t kind, TMessage2InfoRec& request) {
  request = TMessage2InfoRec{};
  request.Kind = kind;
  request.Caption = lineMessageKindCaption(kind);
  request.Buttons = kind == mk2Confirmation ? (mb2Ok | mb2Cancel) : mb2Ok;
}

void prepareMemoMessage(TMessageInfoRec& request) { request = TMessageInfoRec{}; }

QString lineMessageKindCaption(std::uint8_t kind) {
  switch (kind) {
    case mk2Warning:
      return QStringLiteral("警告");
    case mk2Error:
      return QStringLiteral("エラー");
    case mk2Information:
      return QStringLiteral("情報");
    case mk2Confirmation:
      return QStringLiteral("確認");
    default:
      return {};
  }
}

std::vector<LineBoxButton> lineBoxButtons(std::uint16_t buttonSet) {
  // The index in this table is the bit number, so the rows must stay in the order of the mb2 bits.
  // For mb2Ok | mb2Cancel (12), bits 2 and 3 pick the third and fourth rows.
  static const struct {
    const char16_t* caption;
    int result;
  } kTable[] = {
      {u"はい(&Y)", mrYes},        {u"いいえ(&N)", mrNo},   {u"OK(&O)", mrOk},
      {u"ｷｬﾝｾﾙ(&C)", mrCancel},    {u"中断(&A)", mrAbort},  {u"再試行(&R)", mrRetry},
      {u"無視(&I)", mrIgnore},     {u"すべて(&A)", mrAll},  {u"すべていいえ", mrNoToAll},
      {u"すべてはい", mrYesToAll}, {u"ヘルプ(&H)", mrNone},
  };
  std::vector<LineBoxButton> out;
  for (int bit = 0; bit <= 10 && out.size() < 3; ++bit) {
    if (buttonSet & (1u << bit)) {
      out.push_back({bit, QString::fromUtf16(kTable[bit].caption), kTable[bit].result});
    }
  }
  return out;
}

// With centre 200, width 80 and gap 5, one button starts at 160, two at 115 and 205, three at 75,
// 160 and 245.
std::vector<int> lineBoxButtonLefts(int centre, int buttonWidth, int count, int gap) {
  switch (count) {
    case 1:
      return {centre - buttonWidth / 2};
    case 2:
      return {centre - gap - buttonWidth, centre + gap};
    case 3: {
      const int middle = centre - buttonWidth / 2;
      return {middle - gap - buttonWidth, middle, middle + buttonWidth + gap};
    }
    default:
      return {};
  }
}

QString lineBoxClipboardText(const TMessage2InfoRec& request) {
  const QString crlf = QStringLiteral("\r\n");
  const QString rule = QString(27, QLatin1Char('-'));
  QString out = rule + crlf + request.Caption + crlf + rule + crlf;
  for (const TMessage2CaptionRec& line : request.Lines) out += line.Text + crlf;
  return out;
}

int lastNonEmptyLine(const TMessage2InfoRec& request) {
  for (int i = kMessage2Lines - 1; i >= 0; --i) {
    if (!request.Lines[static_cast<std::size_t>(i)].Text.isEmpty()) return i;
  }
  return -1;
}

// CR LF has to be replaced first; otherwise its CR would become a second line feed and show as an
// empty line.
QString toDisplayLineBreaks(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
