/*
 * Keeps queued answers and a log of the boxes they answered in two process-wide lists, created on
 * first use; take moves the oldest answer from one to the other.
 */
#include "controls/logic/DialogAnswers.h"

#include <deque>

namespace {
std::deque<int>& queue() {
  static std::deque<int> q;
  return q;
}
std::vector<DialogAnswers::Answered>& log() {
  static std::vector<DialogAnswers::Answered> l;
  return l;
}
}  // namespace

void DialogAnswers::setNextAnswer(int result) { queue().push_back(result); }

bool DialogAnswers::hasNextAnswer() { return !queue().empty(); }

std::optional<int> DialogAnswers::take(const QString& title, const QString& text) {
  // An empty queue leaves the log untouched.
  if (queue().empty()) return std::nullopt;
  const int r = queue().front();
  queue().pop_front();
  log().push_back({title, text, r});
  return r;
}

const std::vector<DialogAnswers::Answered>& DialogAnswers::answered() { return log(); }

void DialogAnswers::clear() {
  queue().clear();
  log().clear();
}
