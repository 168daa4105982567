#pragma once
// Test hook for every modal box of the controls (line box, memo box, the Qt user prompt):
// while an answer is queued, the next box is not shown at all but answered with it, and its
// title and text are recorded. GUI tests of the screens above thus never block on a modal
// loop. Nothing in the program itself queues answers.
#include <QString>
#include <optional>
#include <vector>

class DialogAnswers {
 public:
  struct Answered {
    QString title;
    QString text;
    int result;
  };

  static void setNextAnswer(int result);
  static bool hasNextAnswer();
  // Takes the next queued answer and records the box it answers.
  static std::optional<int> take(const QString& title, const QString& text);
  // Boxes answered by the hook since the last clear, oldest first.
  static const std::vector<Answered>& answered();
  static void clear();
};
