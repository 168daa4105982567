/*
 * Checks Currency rounding and overflow, TDate day numbers, and which prompt answers showMessage.
 * The prompt tests install a ScriptedPrompt through a scope object, call showMessage and read back
 * what was recorded. The prompt is declared before its scope, so it outlives it.
 */
#include "platform/Currency.h"
#include "platform/Date.h"
#include "platform/UserPrompt.h"

#include <gtest/gtest.h>
#include <limits>
#include <thread>

TEST(Currency, RoundsHalfAwayFromZeroOnTheExactAmount) {
  // Raw 125000 is 12.5 and gives 13; 124999 is 12.4999 and gives 12.
  struct Case {
    std::int64_t raw;
    std::int64_t units;
  } cases[] = {{125000, 13}, {-125000, -13}, {124999, 12}, {-124999, -12}, {4999, 0},
               {-4999, 0},   {5000, 1},      {-5000, -1},  {0, 0}};
  for (auto c : cases) EXPECT_EQ(Currency::fromRaw(c.raw).roundedUnits(), c.units) << c.raw;
}

TEST(Currency, OverflowIsAnErrorNotAWrappedFigure) {
  const auto max = Currency::fromRaw(std::numeric_limits<std::int64_t>::max());
  EXPECT_THROW(max + Currency::fromRaw(1), CurrencyOverflow);
  // -max is one above the lowest value, so subtracting 1 would still fit and 2 is the first to
  // overflow.
  EXPECT_THROW(-max - Currency::fromRaw(2), CurrencyOverflow);
  EXPECT_THROW(Currency::fromUnits(std::numeric_limits<std::int64_t>::max() / 1000),
               CurrencyOverflow);
  EXPECT_EQ(Currency::fromRaw(-15000).toString(), "-1.5");
}

TEST(TDate, CountsDaysFrom18991230) {
  EXPECT_EQ(TDate::fromYmd(1899, 12, 30).serial(), 0);
  EXPECT_EQ(TDate::fromYmd(1900, 1, 1).serial(), 2);
  EXPECT_EQ(TDate::fromYmd(2019, 5, 1).serial(), 43586);
  EXPECT_EQ(TDate::fromSerial(43586).month(), 5u);
}

TEST(UserPrompt, ScriptedPromptRecordsAndAnswers) {
  ScriptedPrompt p;
  ScopedUserPrompt scope(&p);
  // The one queued answer goes to the first call; the second finds none left and gets Ok.
  p.answers.push_back(PromptResult::No);
  EXPECT_EQ(showMessage("q", PromptIcon::Question, PromptButtons::YesNo), PromptResult::No);
  EXPECT_EQ(showMessage("e", PromptIcon::Error), PromptResult::Ok);
  ASSERT_EQ(p.shown.size(), 2u);
  EXPECT_EQ(p.shown[0].text, "q");
}

// A thread's own prompt answers that thread only; the others keep the process's one.
TEST(UserPrompt, AThreadsPromptAnswersThatThreadOnly) {
  ScriptedPrompt process;
  ScopedUserPrompt scope(&process);
  ScriptedPrompt own;
  own.defaultAnswer = PromptResult::Cancel;
  PromptResult onWorker = PromptResult::None;
  std::thread worker([&] {
    const ScopedThreadUserPrompt mine(&own);
    onWorker = showMessage("w", PromptIcon::Question, PromptButtons::OkCancel);
  });
  // The join must come before onWorker and own.shown are read, or the two threads would race on
  // them.
  worker.join();
  EXPECT_EQ(onWorker, PromptResult::Cancel);
  // Ok here shows that the worker's Cancel did not reach the process's prompt.
  EXPECT_EQ(showMessage("m", PromptIcon::Question, PromptButtons::OkCancel), PromptResult::Ok);
  ASSERT_EQ(own.shown.size(), 1u);
  EXPECT_EQ(own.shown[0].text, "w");
  ASSERT_EQ(process.shown.size(), 1u);
  EXPECT_EQ(process.shown[0].text, "m");
}
