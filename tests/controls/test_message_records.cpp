/*
 * Checks the message records and the helpers that turn them into buttons, positions and clipboard
 * text, then the queue of prepared dialog answers. A prepare function resets a record and sets its
 * defaults, so callers must fill in their texts after it. DialogAnswers is shared static state,
 * which is why its test clears it at both ends.
 */
#include "controls/logic/DialogAnswers.h"
#include "controls/logic/MessageRecords.h"

#include <gtest/gtest.h>

TEST(LineMessage, PrepareSetsCaptionAndButtonsByKindAndClearsTheRest) {
  struct Case {
    std::uint8_t kind;
    const char16_t* caption;
    std::uint16_t buttons;
  } cases[] = {{mk2Warning, u"警告", 4},
               {mk2Error, u"エラー", 4},
               {mk2Information, u"情報", 4},
               {mk2Confirmation, u"確認", 12}};
  for (const Case& c : cases) {
    // Every field checked below first gets a value that differs from its default, so a field the
    // reset forgets shows up. Buttons 12 is the set that lineBoxButtons turns into OK and Cancel.
    TMessage2InfoRec r;
    r.MsgNo = 77;
    r.Lines[3] = {QStringLiteral("x"), tcolor::clRed, QStringLiteral("https://example.invalid")};
    r.AgreeMode = 1;
    r.AgreeCaption = QStringLiteral("同意");
    r.Agreed = 1;
    prepareLineMessage(c.kind, r);
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.Caption, QString::fromUtf16(c.caption));
    EXPECT_EQ(r.Buttons, c.buttons);
    EXPECT_EQ(r.MsgNo, 0);
    EXPECT_TRUE(r.Lines[3].Text.isEmpty());
    EXPECT_EQ(r.Lines[3].Color, 0u);
    EXPECT_TRUE(r.Lines[3].Link.isEmpty());
    EXPECT_EQ(r.AgreeMode, 0);
    EXPECT_TRUE(r.AgreeCaption.isEmpty());
    EXPECT_EQ(r.Agreed, 0);
  }
}

TEST(LineMessage, ButtonSetYieldsTheFirstThreeBitsOnly) {
  auto b = lineBoxButtons(12);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].caption, QStringLiteral("OK(&O)"));
  EXPECT_EQ(b[0].result, mrOk);
  EXPECT_EQ(b[1].caption, QStringLiteral("ｷｬﾝｾﾙ(&C)"));
  EXPECT_EQ(b[1].result, mrCancel);

  // Four flags are set but only three buttons come back, so Cancel is dropped. Flags joined with |
  // carry no order; the function's own order decides which ones survive.
  b = lineBoxButtons(mb2Yes | mb2No | mb2Ok | mb2Cancel);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].caption, QStringLiteral("はい(&Y)"));
  EXPECT_EQ(b[1].caption, QStringLiteral("いいえ(&N)"));
  EXPECT_EQ(b[2].caption, QStringLiteral("OK(&O)"));

  b = lineBoxButtons(mb2Retry | mb2YesToAll | mb2Help | 0x8000);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].result, mrRetry);
  EXPECT_EQ(b[1].caption, QStringLiteral("すべてはい"));
  EXPECT_EQ(b[1].result, mrYesToAll);
  EXPECT_EQ(b[2].caption, QStringLiteral("ヘルプ(&H)"));
  EXPECT_EQ(b[2].result, mrNone);
  EXPECT_TRUE(lineBoxButtons(0x8000).empty()) << "bits above 10 name no button";
}

TEST(LineMessage, ButtonsSitAroundTheCentreLine) {
  // The arguments are centre line, button width, count and gap. One button starts at 265 - 75 / 2
  // = 228, with the half rounded down to 37. Two start at 265 - 10 - 75 = 180 and 265 + 10 = 275.
  EXPECT_EQ(lineBoxButtonLefts(265, 75, 1, 10), (std::vector<int>{228}));
  // Two: each 10 pixels from the centre line.
  EXPECT_EQ(lineBoxButtonLefts(265, 75, 2, 10), (std::vector<int>{180, 275}));
  // Three: the middle one centred, the others 10 pixels beside it.
  EXPECT_EQ(lineBoxButtonLefts(265, 75, 3, 10), (std::vector<int>{143, 228, 313}));
}

TEST(LineMessage, ClipboardTextHasTheHyphenFrameCaptionAndTenLines) {
  TMessage2InfoRec r;
  prepareLineMessage(mk2Information, r);
  r.Lines[0].Text = QStringLiteral("データを作成しました。");
  r.Lines[1].Text = QStringLiteral("詳細");
  const QString rule = QStringLiteral("---------------------------");
  // Guards the literal itself, as a miscounted hyphen would be hard to see in the comparison
  // below.
  ASSERT_EQ(rule.size(), 27);
  QString expected = rule + "\r\n情報\r\n" + rule + "\r\nデータを作成しました。\r\n詳細\r\n";
  // All ten lines are written, each with its line end, so the eight empty ones after the two texts
  // still add a break.
  for (int i = 0; i < 8; ++i) expected += QStringLiteral("\r\n");
  EXPECT_EQ(lineBoxClipboardText(r), expected);
  EXPECT_EQ(lastNonEmptyLine(r), 1);
}

TEST(MemoMessage, PrepareGivesTheDefaults) {
  TMessageInfoRec r;
  // The fields set here hold values other than the defaults, so the checks prove a reset and not
  // just a fresh record.
  r.Kind = 3;
  r.Lines << QStringLiteral("a");
  r.Caption = QStringLiteral("c");
  r.HeadlineColor = tcolor::clBlue;
  prepareMemoMessage(r);
  EXPECT_EQ(r.Kind, 0);
  EXPECT_EQ(r.Position, poOwnerFormCenter);
  EXPECT_TRUE(r.Caption.isEmpty());
  EXPECT_TRUE(r.Headline.isEmpty());
  EXPECT_EQ(r.HeadlineColor, tcolor::clRed);
  EXPECT_TRUE(r.Lines.isEmpty());
  EXPECT_TRUE(r.AgreeCaption.isEmpty());
}

TEST(MessageText, CarriageReturnsBecomeLineBreaks) {
  // A lone carriage return becomes one break, and the pair before c must also become one, not two.
  EXPECT_EQ(toDisplayLineBreaks(QStringLiteral("a\rb\r\nc")), QStringLiteral("a\nb\nc"));
}

TEST(DialogAnswers, AnswersInOrderAndRecordsWhatItAnswered) {
  DialogAnswers::clear();
  // With no answer queued, take returns nothing and records nothing, as the count of two below
  // shows.
  EXPECT_FALSE(DialogAnswers::take(QStringLiteral("t"), QStringLiteral("x")).has_value());
  DialogAnswers::setNextAnswer(mrYes);
  DialogAnswers::setNextAnswer(mrCancel);
  EXPECT_EQ(DialogAnswers::take(QStringLiteral("確認"), QStringLiteral("一")), mrYes);
  EXPECT_EQ(DialogAnswers::take(QStringLiteral("警告"), QStringLiteral("二")), mrCancel);
  EXPECT_FALSE(DialogAnswers::hasNextAnswer());
  ASSERT_EQ(DialogAnswers::answered().size(), 2u);
  EXPECT_EQ(DialogAnswers::answered()[1].text, QStringLiteral("二"));
  DialogAnswers::clear();
  EXPECT_TRUE(DialogAnswers::answered().empty());
}
